// What list, verify and extract share: reading the bootstrap they are
// given, the one list of reasons a check fails by (so that verify and list
// --check judge every file alike), and the lines and JSON members of the
// digest check and of warnings. Each command renders the BootstrapFacts
// record in a file of its own (list.cpp, verify.cpp, extract.cpp).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tools/inspect/bootstrap_facts.h"
#include "tools/inspect/digest_check.h"
#include "tools/main/command_io.h"
#include "tools/signature/authenticode.h"
#include "tools/text/json.h"

namespace packboot {

// The reason a check fails when the file's signature does not cover it.
inline constexpr char kSignatureFails[] = "its signature does not cover the file";

// The reason a check fails when the bootstrap's lookup misses a payload.
inline constexpr char kLookupMisses[] = "a payload the bootstrap's lookup does not find";

// "bad", "stored" or "compressed".
const char* Form(const Unpacked& u);

// Reads the bootstrap at path into facts; refuses a file that carries no
// payload resource when command is given ("list", "verify"), but for a
// Packboot stub when stubTaken (list shows what a stub carries).
std::optional<Bootstrap> ReadBootstrap(CommandIo& io, const std::string& path, const char* command,
                                       int& status, bool stubTaken = false);

// A warning line for each of facts' warnings, unless -q.
void PrintWarnings(CommandIo& io, const std::string& path, const BootstrapFacts& facts);

// The line for a damaged digest record; none for a sound or absent one.
void PrintRecordProblem(CommandIo& io, const std::string& path, const DigestCheck& digests);

// That line, and one per payload that differs from the digest record.
void PrintDigestProblems(CommandIo& io, const std::string& path, const DigestCheck& digests);

// The digest check as members of a JSON document: "digestRecord",
// "digestProblem", "digestMismatches".
void DigestMembers(JsonWriter& json, const DigestCheck& digests);

// The line for a damaged run-mode resource; none for a sound or absent one.
void PrintModeProblem(CommandIo& io, const std::string& path, const RunModeFacts& mode);

// The run mode as members of a JSON document: "mode", "modeProblem".
void ModeMembers(JsonWriter& json, const RunModeFacts& mode);

// The digest record's reasons for a failed check: a damaged record, and
// each payload that differs from it (changedOnly: only those whose bytes
// changed).
void AddDigestFailures(const DigestCheck& digests, bool changedOnly, std::vector<std::string>& reasons);

// A signature check as a JSON object: "state" (none, covers, changed,
// unreadable), "signers" (subject, signing time and whether that is a time
// stamp's, of each), "problem",
// "text" (the line list and verify print).
std::string SignatureJson(const signature::SignatureFacts& facts);

// Each name carried more than once, as a reason for a failed check.
void AddDuplicateFailures(const BootstrapFacts& facts, std::vector<std::string>& reasons);

// Why a check fails, one short reason each; none when it passes. verify
// and list --check judge a file by this one list, so they agree on every
// file, and the last line of a failed check gives it whole. A file without
// a digest record fails unless allowUnrecorded (--allow-unrecorded).
std::vector<std::string> CheckFailures(const BootstrapFacts& facts, bool allowUnrecorded);

// The option that accepts a file without a digest record, for verify and
// list; its flag is set in allowUnrecorded.
void AddAllowUnrecordedOption(CLI::App& app, bool& allowUnrecorded);

// Why a file without a digest record fails the check.
inline constexpr char kNoDigestRecordProblem[] =
    "it carries no payload digest record, so its payloads cannot be checked against what build wrote "
    "(built by an older packboot or another tool, or its record removed); --allow-unrecorded accepts it";

// The line for each name carried more than once ("bad payload SETTINGS in
// FILE: it has 3 copies ...").
void PrintDuplicates(CommandIo& io, const std::string& path, const BootstrapFacts& facts);

// The duplicates as a member of a JSON document: "duplicates".
void DuplicateMembers(JsonWriter& json, const BootstrapFacts& facts);

// The last line of a failed check, on standard error.
void PrintCheckFailures(CommandIo& io, const std::string& path, const std::vector<std::string>& reasons);

// The reasons as a member of a JSON document, on one line.
void FailureMembers(JsonWriter& json, const std::vector<std::string>& reasons);

}  // namespace packboot
