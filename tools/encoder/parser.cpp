// The optimal parse (forward dynamic programme over windows of positions,
// with a few (cost, last distance) arrivals per position) and the greedy
// parse used for level 1 and as a baseline.
#include "tools/encoder/parser.h"

#include <algorithm>

#include "tools/encoder/match_finder.h"

namespace packboot {

size_t MatchSource::Find(uint32_t pos, Match* out)
{
    return cache_ != nullptr ? cache_->Find(pos, out) : finder_->Find(pos, out);
}

void MatchSource::Skip(uint32_t pos)
{
    if (cache_ == nullptr)
        finder_->Skip(pos);
}

namespace {

// One way of arriving at a position in the optimal parse.
struct Arrival {
    uint32_t cost;      // bits from the start of the window
    uint32_t lastDist;  // the decoder's last distance after this arrival
    uint32_t from;      // window index of the position this token starts at
    uint8_t fromSlot;   // which arrival at that position it extends
    TokenKind kind;     // the token that ends here
    uint32_t length;    // its length in bytes
    uint32_t distance;  // its distance (copies)
};

// The cheapest one-byte token at pos: zero byte, near copy or literal.
Token OneByteToken(std::span<const uint8_t> in, uint32_t pos, uint32_t& bits,
                   const CostPlan& plan)
{
    uint8_t b = in[pos];
    if (b == 0) {
        bits = kNearCopyBits;
        return Token{TokenKind::ZeroByte, 0, 0, 1, 0};
    }
    uint32_t reach = std::min<uint32_t>(pos, NearCopyMaxDistance);
    for (uint32_t d = 1; d <= reach; d++) {
        if (in[pos - d] == b) {
            bits = kNearCopyBits;
            return Token{TokenKind::NearCopy, 0, 0, 1, d};
        }
    }
    bits = plan.LiteralBitsAt(pos);
    return Token{TokenKind::Literal, 0, 0, 1, 0};
}

// Copy token for length bytes from distance at pos, and its bits; false
// when no copy token of that length and distance exists.
bool CopyToken(uint32_t distance, uint32_t length, uint32_t width, Token& token, uint32_t& bits)
{
    if (distance <= ShortMaxDistance && length >= ShortMinLength && length <= ShortMaxLength) {
        token = Token{TokenKind::ShortMatch, 0, 0, length, distance};
        bits = kShortMatchTokenBits;
        return true;
    }
    if (length >= LongMinLength(distance)) {
        token = Token{TokenKind::LongMatch, 0, 0, length, distance};
        bits = LongMatchBits(distance, length, width);
        return true;
    }
    return false;
}

// Cuts the finder's matches at avail bytes (the end of the range parsed),
// keeping their lengths strictly increasing.
size_t ClipMatches(Match* matches, size_t count, uint32_t avail)
{
    size_t kept = 0;
    for (size_t k = 0; k < count; k++) {
        Match m = matches[k];
        m.length = std::min(m.length, avail);
        if (m.length < GammaMin || (kept > 0 && m.length <= matches[kept - 1].length))
            continue;
        matches[kept++] = m;
    }
    return kept;
}

void ParseGreedy(std::span<const uint8_t> in, uint32_t begin, uint32_t n, MatchSource& finder,
                 const ParseSettings& settings, const CostPlan& plan, uint32_t& lastDist,
                 std::vector<Token>& tokens)
{
    std::vector<Match> matches(MatchFinder::kMaxMatches);
    uint32_t pos = begin;
    while (pos < n) {
        const uint32_t avail = n - pos;
        size_t count = ClipMatches(matches.data(), finder.Find(pos, matches.data()), avail);
        uint32_t oneBits = 0;
        Token best = OneByteToken(in, pos, oneBits, plan);
        uint32_t bestBits = oneBits;
        // Covers more bytes, or the same bytes for fewer bits, than best.
        auto consider = [&](const Token& t, uint32_t bits) {
            if (t.length > best.length || (t.length == best.length && bits < bestBits)) {
                best = t;
                bestBits = bits;
            }
        };
        if (lastDist != kUnknownDistance && pos >= lastDist) {
            uint32_t len = MatchLength(in.data() + pos, in.data() + pos - lastDist, avail);
            if (len >= GammaMin)
                consider(Token{TokenKind::Repeat, 0, 0, len, lastDist}, RepeatBits(len));
        }
        for (size_t k = 0; k < count; k++) {
            Match m = matches[k];
            if (m.length >= settings.niceLength)
                m.length = MatchLength(in.data() + pos, in.data() + pos - m.distance, avail);
            Token t;
            uint32_t bits;
            uint32_t len = m.length;
            if (m.distance <= ShortMaxDistance && len < LongMinLength(m.distance))
                len = std::min(len, ShortMaxLength);
            if (CopyToken(m.distance, len, plan.WidthAt(pos), t, bits))
                consider(t, bits);
        }
        // A copy must beat the literals it replaces (9 bits each at most).
        if (best.length > 1 && bestBits >= best.length * 9u) {
            best = OneByteToken(in, pos, oneBits, plan);
        }
        if (best.kind == TokenKind::ShortMatch || best.kind == TokenKind::LongMatch)
            lastDist = best.distance;
        AppendToken(tokens, best);
        for (uint32_t k = 1; k < best.length; k++)
            finder.Skip(pos + k);
        pos += best.length;
    }
}

constexpr uint32_t kMaxArrivals = 8;  // parse states kept per position, at most

class OptimalParser {
public:
    OptimalParser(std::span<const uint8_t> in, uint32_t end, MatchSource& finder,
                  const ParseSettings& settings, const CostPlan& plan, std::vector<Token>& tokens)
        : in_(in), n_(end), settings_(settings), plan_(plan), finder_(finder),
          slots_(std::clamp<uint32_t>(settings.arrivals, 1, kMaxArrivals)),
          matches_(MatchFinder::kMaxMatches), tokens_(tokens)
    {
        arrivals_.resize(size_t(settings.window + 1) * slots_);
        counts_.resize(settings.window + 1);
    }

    void Run(uint32_t pos, uint32_t& lastDist)
    {
        while (pos < n_)
            RunWindow(pos, lastDist);
    }

private:
    Arrival* At(uint32_t index) { return &arrivals_[size_t(index) * slots_]; }

    // Keeps the cheapest arrivals at index, one per last distance.
    void Relax(uint32_t index, const Arrival& a)
    {
        Arrival* s = At(index);
        uint8_t& count = counts_[index];
        // Every slot taken and a not cheaper than the dearest: a slot of
        // the same last distance is cheaper still, so nothing changes.
        if (count == slots_ && a.cost >= s[count - 1].cost)
            return;
        uint32_t k = 0;
        for (; k < count; k++) {
            if (s[k].lastDist == a.lastDist)
                break;
        }
        if (k < count) {
            if (a.cost >= s[k].cost)
                return;
        } else if (count < slots_) {
            k = count++;
        } else {
            k = count - 1;
            if (a.cost >= s[k].cost)
                return;
        }
        s[k] = a;
        while (k > 0 && s[k].cost < s[k - 1].cost) {
            std::swap(s[k], s[k - 1]);
            k--;
        }
    }

    // Appends the tokens of the path ending at (index, slot) of a window
    // that began at windowPos.
    void Commit(uint32_t index, uint32_t slot)
    {
        path_.clear();
        while (index > 0) {
            const Arrival& a = At(index)[slot];
            path_.push_back(Token{a.kind, 0, 0, a.length, a.distance});
            index = a.from;
            slot = a.fromSlot;
        }
        for (size_t k = path_.size(); k-- > 0;)
            AppendToken(tokens_, path_[k]);
    }

    // A very long match or repeat from window index i: the one to take
    // whole, extended to its end (length 0 when none reaches the nice
    // length). Also fills repeatLength with the bytes each arrival's last
    // distance repeats there, for the relaxation.
    struct LongChoice {
        uint32_t distance = 0, length = 0, slot = 0, bits = 0;
        bool isRepeat = false;
    };
    LongChoice FindLongChoice(uint32_t i, uint32_t p, size_t count, uint32_t width,
                              uint32_t* repeatLength)
    {
        const uint8_t* data = in_.data();
        const uint32_t avail = n_ - p;
        const uint32_t nice = settings_.niceLength;
        LongChoice c;
        for (uint32_t k = 0; k < counts_[i]; k++) {
            const Arrival& a = At(i)[k];
            repeatLength[k] = 0;
            if (a.lastDist == kUnknownDistance || a.lastDist > p)
                continue;
            uint32_t len = MatchLength(data + p, data + p - a.lastDist, std::min(avail, nice));
            repeatLength[k] = len;
            if (len >= nice) {
                uint32_t full = len + MatchLength(data + p + len, data + p + len - a.lastDist,
                                                  avail - len);
                uint32_t bits = a.cost + RepeatBits(full);
                if (c.length == 0 || full > c.length || (full == c.length && bits < c.bits))
                    c = LongChoice{a.lastDist, full, k, bits, true};
            }
        }
        const Arrival& best = At(i)[0];
        for (size_t m = 0; m < count; m++) {
            const Match match = matches_[m];
            if (match.length < nice)
                continue;
            uint32_t full = match.length + MatchLength(data + p + match.length,
                                                       data + p + match.length - match.distance,
                                                       avail - match.length);
            uint32_t bits = best.cost + (full >= LongMinLength(match.distance)
                                             ? LongMatchBits(match.distance, full, width)
                                             : 0xFFFFFFu);
            if (full > c.length || (full == c.length && bits < c.bits))
                c = LongChoice{match.distance, full, 0, bits, false};
        }
        return c;
    }

    // Every token that can start at window index i (room bytes left in the
    // window), relaxed into the arrivals it reaches.
    void RelaxFrom(uint32_t i, uint32_t room, size_t count, uint32_t width, const Token& one,
                   uint32_t oneBits, const uint32_t* repeatLength)
    {
        for (uint32_t k = 0; k < counts_[i]; k++) {
            const Arrival a = At(i)[k];
            Relax(i + 1, Arrival{a.cost + oneBits, a.lastDist, i, uint8_t(k), one.kind, 1,
                                 one.distance});
            uint32_t top = std::min(repeatLength[k], room);
            for (uint32_t l = GammaMin; l <= top; l++)
                Relax(i + l, Arrival{a.cost + RepeatBits(l), a.lastDist, i, uint8_t(k),
                                     TokenKind::Repeat, l, a.lastDist});
        }
        const Arrival best = At(i)[0];
        uint32_t covered = 1;  // lengths up to here are done
        for (size_t m = 0; m < count; m++) {
            const uint32_t d = matches_[m].distance;
            const uint32_t top = std::min(matches_[m].length, room);
            uint32_t l = covered + 1;
            if (d <= ShortMaxDistance) {
                for (; l <= std::min(top, ShortMaxLength); l++)
                    Relax(i + l, Arrival{best.cost + kShortMatchTokenBits, d, i, 0,
                                         TokenKind::ShortMatch, l, d});
            }
            // Long matches of this distance: the distance's bits, then
            // the length less the distance's bonus.
            const uint32_t bonus = LengthBonus(d);
            const uint32_t distanceCost = best.cost + LongDistanceBits(d, width);
            for (l = std::max(l, LongMinLength(d)); l <= top; l++)
                Relax(i + l, Arrival{distanceCost + GammaBits(l - bonus), d, i, 0,
                                     TokenKind::LongMatch, l, d});
            covered = std::max(covered, top);
        }
        if (room >= RawRunLength)
            Relax(i + RawRunLength, Arrival{best.cost + uint32_t(RawRunBits(1)), best.lastDist, i,
                                            0, TokenKind::RawRun, RawRunLength, 0});
    }

    void RunWindow(uint32_t& pos, uint32_t& lastDist)
    {
        const uint32_t n = n_;
        const uint32_t end = std::min(settings_.window, n - pos);  // window index of the last position
        std::fill(counts_.begin(), counts_.begin() + end + 1, 0);
        At(0)[0] = Arrival{0, lastDist, 0, 0, TokenKind::Literal, 0, 0};
        counts_[0] = 1;

        for (uint32_t i = 0; i < end; i++) {
            const uint32_t p = pos + i;
            size_t count = ClipMatches(matches_.data(), finder_.Find(p, matches_.data()), n - p);
            uint32_t oneBits = 0;
            Token one = OneByteToken(in_, p, oneBits, plan_);
            const uint32_t width = plan_.WidthAt(p);

            // A very long match or repeat: decide the window up to here
            // and take it whole. Found first, since then nothing is
            // relaxed from here.
            uint32_t repeatLength[kMaxArrivals];  // per arrival: bytes its last distance repeats
            const LongChoice chosen = FindLongChoice(i, p, count, width, repeatLength);
            if (chosen.length >= settings_.niceLength) {
                Commit(i, chosen.slot);
                tokens_.push_back(Token{chosen.isRepeat ? TokenKind::Repeat : TokenKind::LongMatch,
                                        0, 0, chosen.length, chosen.distance});
                for (uint32_t k = 1; k < chosen.length; k++)
                    finder_.Skip(p + k);
                pos = p + chosen.length;
                lastDist = chosen.distance;
                return;
            }
            RelaxFrom(i, end - i, count, width, one, oneBits, repeatLength);
        }
        Commit(end, 0);
        lastDist = At(end)[0].lastDist;
        pos += end;
    }

    std::span<const uint8_t> in_;
    uint32_t n_;                       // end of the range parsed
    const ParseSettings& settings_;
    const CostPlan& plan_;
    MatchSource& finder_;
    uint32_t slots_;                   // arrivals kept per position
    std::vector<Match> matches_;       // matches at the current position
    std::vector<Arrival> arrivals_;    // (window + 1) * slots_ arrivals
    std::vector<uint8_t> counts_;      // arrivals held per window position
    std::vector<Token>& tokens_;       // the tokens decided so far
    std::vector<Token> path_;          // one window's tokens, last first
};

}  // namespace

void ParseRange(std::span<const uint8_t> input, uint32_t begin, uint32_t end,
                MatchSource& finder, const ParseSettings& settings, const CostPlan& plan,
                uint32_t& lastDist, std::vector<Token>& tokens)
{
    if (begin >= end)
        return;
    if (settings.greedy) {
        ParseGreedy(input, begin, end, finder, settings, plan, lastDist, tokens);
        return;
    }
    OptimalParser parser(input, end, finder, settings, plan, tokens);
    parser.Run(begin, lastDist);
}

}  // namespace packboot
