// How a signature check is said; see signature_words.h.
#include "tools/signature/signature_words.h"

namespace packboot::signature {

namespace {

// Goes only into the Covers line, the one result that could be mistaken for approval of the
// signer.
constexpr char kNotJudged[] = "the signer's certificate chain and revocation are not checked";

std::string SignerText(const SignerFacts& signer)
{
    // A signer with neither fact reads "an unnamed signer, no signing time"; the time-stamp note
    // is added only beside a time, so timeStamped has no effect when signingTime is empty.
    return (signer.subject.empty() ? std::string("an unnamed signer") : signer.subject) + ", " +
           (signer.signingTime.empty() ? std::string("no signing time")
                                       : signer.signingTime + (signer.timeStamped ? " (time-stamped)" : ""));
}

}  // namespace

std::string SignatureLine(const SignatureFacts& facts)
{
    switch (facts.state) {
    case SignatureState::Unsigned:
        return "none";
    case SignatureState::Covers: {
        // front() needs at least one entry, so whoever sets Covers must have filled signers; the
        // loop below starts at 1 because the entry at 0 is already named here.
        std::string line = "signed by " + SignerText(facts.signers.front());
        for (size_t i = 1; i < facts.signers.size(); i++)
            line += "; nested signature by " + SignerText(facts.signers[i]);
        return line + "; the signature covers this file (" + kNotJudged + ")";
    }
    case SignatureState::Changed:
        return "signed, but the file was changed after signing (" + facts.reason + ")";
    case SignatureState::Unreadable:
        return "a certificate table of " + std::to_string(facts.tableBytes) +
               " bytes whose signature cannot be checked (" + facts.reason + ")";
    }
    // Reached only by a value outside the enumeration, since every enumerator returns above;
    // StateName ends the same way.
    return "";
}

const char* StateName(SignatureState state)
{
    switch (state) {
    case SignatureState::Unsigned: return "none";
    case SignatureState::Covers: return "covers";
    case SignatureState::Changed: return "changed";
    case SignatureState::Unreadable: return "unreadable";
    }
    return "";
}

}  // namespace packboot::signature
