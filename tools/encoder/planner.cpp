// Places literal-mode and distance-width changes at the cheapest places for
// a given token sequence, and guesses literal modes for the first pass.
#include "tools/encoder/planner.h"

#include <algorithm>
#include <array>

namespace packboot {

namespace {

constexpr uint32_t kInfinite = 1u << 30;  // cost of an impossible state
constexpr uint32_t kModes = 257;          // literal modes: 8-bit, then 7-bit with base 0..255
constexpr uint32_t kEightBit = 0;         // mode index of 8-bit literals
constexpr uint32_t kLiteralChunk = 1u << 14;  // literals decided together
constexpr uint32_t kWidths = MaxDistanceWidth + 1;  // index = width; 0 unused

uint32_t ModeChangeBits(uint32_t mode)
{
    return LiteralModeBits(mode == kEightBit ? LiteralWidthWide : LiteralWidthNarrow);
}

// Literal base of a 7-bit mode index.
uint32_t ModeBase(uint32_t mode, uint32_t baseStep) { return (mode - 1) * baseStep; }

Token ModeToken(uint32_t mode)
{
    if (mode == kEightBit)
        return Token{TokenKind::LiteralMode, LiteralWidthWide, 0, 0, 0};
    return Token{TokenKind::LiteralMode, LiteralWidthNarrow, uint8_t(ModeBase(mode, 1)), 0, 0};
}

// For each literal (by its index among the literals), the mode to change
// to just before it, or -1. Dynamic programme over the modes (8-bit, and
// 7-bit with every baseStep-th base), in chunks of literals; at the end of
// a chunk the cheapest mode is kept. The loops over the modes have no
// branches, so the compiler can run them on vectors.
std::vector<int16_t> PlanLiteralModes(const std::vector<uint8_t>& values, uint32_t baseStep)
{
    const uint32_t modes = 1 + 256 / baseStep;
    std::vector<int16_t> change(values.size(), -1);
    alignas(64) std::array<uint32_t, kModes> cost;     // bits so far, per mode
    alignas(64) std::array<uint32_t, kModes> entry;    // bits of a change into each mode
    alignas(64) std::array<uint32_t, kModes> base;     // literal base of each 7-bit mode
    for (uint32_t m = 0; m < modes; m++) {
        entry[m] = ModeChangeBits(m);
        base[m] = m == kEightBit ? 0 : ModeBase(m, baseStep);
    }
    std::vector<uint8_t> switched;            // per literal and mode: entered by a change there
    std::vector<uint16_t> previous;           // per literal: mode of the literal before
    bool first = true;
    uint32_t carried = kEightBit;             // mode at the end of the last chunk
    for (size_t start = 0; start < values.size(); start += kLiteralChunk) {
        size_t count = std::min<size_t>(kLiteralChunk, values.size() - start);
        switched.assign(count * modes, 0);
        previous.assign(count, 0);
        cost.fill(kInfinite);
        if (!first)
            cost[carried] = 0;
        for (size_t t = 0; t < count; t++) {
            const uint32_t v = values[start + t];
            uint32_t best = kInfinite;
            for (uint32_t m = 0; m < modes; m++)
                best = std::min(best, cost[m]);
            uint32_t bestMode = 0;
            while (cost[bestMode] != best)
                bestMode++;
            if (first) {
                best = 0;  // the stream's first change costs the same for every mode
                first = false;
            }
            previous[t] = uint16_t(bestMode);
            uint8_t* flags = &switched[t * modes];
            for (uint32_t m = 0; m < modes; m++) {
                uint32_t viaChange = best + entry[m];
                uint32_t take = viaChange < cost[m];
                flags[m] = uint8_t(take);
                cost[m] = take ? viaChange : cost[m];
            }
            cost[kEightBit] += LiteralBits(LiteralWidthWide);
            for (uint32_t m = 1; m < modes; m++) {
                uint32_t fits = ((v - base[m]) & 0xFF) < kNarrowLiteralValues;
                uint32_t stay = std::min(cost[m] + LiteralBits(LiteralWidthNarrow), kInfinite);
                cost[m] = fits ? stay : kInfinite;
            }
        }
        uint32_t mode = uint32_t(std::min_element(cost.begin(), cost.begin() + modes) - cost.begin());
        carried = mode;
        for (size_t t = count; t-- > 0;) {
            if (switched[t * modes + mode]) {
                change[start + t] = int16_t(mode);
                mode = previous[t];
            }
        }
    }
    return change;
}

// For each block of long matches, the width to use; changes cost a token.
std::vector<uint8_t> PlanWidths(const std::vector<uint32_t>& distances, uint32_t blockSize)
{
    size_t blocks = (distances.size() + blockSize - 1) / blockSize;
    std::vector<std::array<uint8_t, kWidths>> from(blocks);  // best previous width per width
    std::array<uint64_t, kWidths> cost;
    for (uint32_t w = MinDistanceWidth; w <= MaxDistanceWidth; w++)
        cost[w] = w == StartDistanceWidth ? 0 : WidthChangeBits(w);
    cost[0] = ~uint64_t(0) >> 2;
    for (size_t b = 0; b < blocks; b++) {
        std::array<uint64_t, kWidths> blockCost{};
        size_t end = std::min(distances.size(), (b + 1) * size_t(blockSize));
        for (size_t k = b * blockSize; k < end; k++)
            for (uint32_t w = MinDistanceWidth; w <= MaxDistanceWidth; w++)
                blockCost[w] += GammaBits(LongHigh(distances[k], w)) + w;
        std::array<uint64_t, kWidths> next;
        next[0] = cost[0];
        for (uint32_t w = MinDistanceWidth; w <= MaxDistanceWidth; w++) {
            uint64_t bestPrev = cost[w];
            uint8_t bestFrom = uint8_t(w);
            if (b > 0) {
                for (uint32_t v = MinDistanceWidth; v <= MaxDistanceWidth; v++)
                    if (cost[v] + WidthChangeBits(w) < bestPrev) {
                        bestPrev = cost[v] + WidthChangeBits(w);
                        bestFrom = uint8_t(v);
                    }
            }
            from[b][w] = bestFrom;
            next[w] = bestPrev + blockCost[w];
        }
        cost = next;
    }
    std::vector<uint8_t> widths(blocks);
    uint32_t w = StartDistanceWidth;
    uint64_t best = ~uint64_t(0);
    for (uint32_t v = MinDistanceWidth; v <= MaxDistanceWidth; v++)
        if (cost[v] < best) {
            best = cost[v];
            w = v;
        }
    for (size_t b = blocks; b-- > 0;) {
        widths[b] = uint8_t(w);
        w = from[b][w];
    }
    return widths;
}

}  // namespace

std::vector<Token> PlaceControls(std::span<const uint8_t> input, uint32_t begin,
                                 std::span<const Token> data, const PlanSettings& settings)
{
    std::vector<uint8_t> literals;
    std::vector<uint32_t> distances;
    size_t pos = begin;
    for (const Token& t : data) {
        if (t.kind == TokenKind::Literal)
            literals.insert(literals.end(), input.begin() + pos, input.begin() + pos + t.length);
        if (t.kind == TokenKind::LongMatch)
            distances.push_back(t.distance);
        pos += t.length;
    }
    std::vector<int16_t> modes = PlanLiteralModes(literals, 1);
    const uint32_t block = std::max<uint32_t>(1, settings.widthBlock);
    std::vector<uint8_t> widths = PlanWidths(distances, block);

    std::vector<Token> out;
    out.reserve(data.size() + data.size() / 16 + 2);
    if (literals.empty())
        out.push_back(ModeToken(kEightBit));
    size_t literal = 0, longMatch = 0;
    uint32_t width = StartDistanceWidth;
    for (const Token& t : data) {
        if (t.kind == TokenKind::Literal) {
            // A literal run is cut where the mode changes inside it.
            Token run{TokenKind::Literal, 0, 0, 0, 0};
            for (uint32_t k = 0; k < t.length; k++, literal++) {
                if (modes[literal] >= 0) {
                    if (run.length > 0)
                        out.push_back(run);
                    out.push_back(ModeToken(uint32_t(modes[literal])));
                    run.length = 0;
                }
                run.length++;
            }
            out.push_back(run);
            continue;
        }
        if (t.kind == TokenKind::LongMatch) {
            if (longMatch % block == 0 && widths[longMatch / block] != width) {
                width = widths[longMatch / block];
                out.push_back(Token{TokenKind::WidthChange, uint8_t(width), 0, 0, 0});
            }
            longMatch++;
        }
        if (t.kind == TokenKind::RawRun && !out.empty() && out.back().kind == TokenKind::RawRun) {
            out.back().length += t.length;
            continue;
        }
        out.push_back(t);
    }
    // The first literal's mode change may sit after copies; the stream must
    // open with one, and moving it to the front changes nothing else.
    if (!literals.empty() && out.front().kind != TokenKind::LiteralMode) {
        auto it = std::find_if(out.begin(), out.end(),
                               [](const Token& t) { return t.kind == TokenKind::LiteralMode; });
        Token mode = *it;
        out.erase(it);
        out.insert(out.begin(), mode);
    }
    return out;
}

CostPlan PlanFromTokens(std::span<const uint8_t> input, uint32_t begin, uint32_t end,
                        std::span<const Token> tokens)
{
    CostPlan plan;
    plan.base = begin;
    plan.literalBits.resize(end - begin);
    plan.width.resize(end - begin);
    uint32_t width = StartDistanceWidth;
    uint32_t literalWidth = LiteralWidthWide, base = 0;
    size_t pos = begin;
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::LiteralMode) {
            literalWidth = t.width;
            base = t.base;
        }
        if (t.kind == TokenKind::WidthChange)
            width = t.width;
        for (uint32_t k = 0; k < t.length; k++, pos++) {
            uint32_t bits = LiteralBits(LiteralWidthWide);
            if (literalWidth == LiteralWidthNarrow)
                bits = uint8_t(input[pos] - base) < kNarrowLiteralValues
                           ? LiteralBits(LiteralWidthNarrow)
                           : LiteralBits(LiteralWidthWide) + 4;
            plan.literalBits[pos - begin] = uint8_t(bits);
            plan.width[pos - begin] = uint8_t(width);
        }
    }
    return plan;
}

}  // namespace packboot

namespace packboot {

CostPlan InitialPlan(std::span<const uint8_t> whole, uint32_t begin, uint32_t end, uint32_t width)
{
    std::span<const uint8_t> input = whole.subspan(begin, end - begin);
    // A first guess of where 7-bit literals will pay, from the bytes alone:
    // blocks of 64 bytes, each either 8-bit or under one 7-bit base (every
    // 8th base), the cheapest sequence of modes over the blocks.
    constexpr uint32_t kBlock = 64;
    constexpr uint32_t kStep = 8;
    constexpr uint32_t kBases = 256 / kStep;
    const size_t blocks = (input.size() + kBlock - 1) / kBlock;
    std::vector<uint8_t> from(blocks * (kBases + 1));  // per block and mode: mode of the block before
    std::array<std::array<uint64_t, 4>, kBases + 1> outside{};  // per mode: values it cannot write
    for (uint32_t m = 1; m <= kBases; m++)
        for (uint32_t v = 0; v < 256; v++)
            if (uint8_t(v - (m - 1) * kStep) >= kNarrowLiteralValues)
                outside[m][v >> 6] |= uint64_t(1) << (v & 63);
    std::array<uint64_t, kBases + 1> cost;
    cost.fill(0);
    for (size_t b = 0; b < blocks; b++) {
        size_t first = b * kBlock, last = std::min(input.size(), first + kBlock);
        std::array<uint64_t, 4> present{};
        for (size_t i = first; i < last; i++)
            present[input[i] >> 6] |= uint64_t(1) << (input[i] & 63);
        uint64_t length = last - first;
        uint32_t bestMode = 0;
        for (uint32_t m = 1; m <= kBases; m++)
            if (cost[m] < cost[bestMode])
                bestMode = m;
        std::array<uint64_t, kBases + 1> next;
        for (uint32_t m = 0; m <= kBases; m++) {
            uint64_t stay = cost[m];
            uint64_t change = cost[bestMode] + ModeChangeBits(m);
            uint8_t prev = uint8_t(m);
            if (b == 0 || change < stay) {
                stay = change;
                prev = uint8_t(bestMode);
            }
            from[b * (kBases + 1) + m] = prev;
            // Values outside base .. base + 127 (mod 256) must be absent.
            bool fits = (present[0] & outside[m][0]) == 0 && (present[1] & outside[m][1]) == 0 &&
                        (present[2] & outside[m][2]) == 0 && (present[3] & outside[m][3]) == 0;
            uint64_t perByte =
                m == 0 ? LiteralBits(LiteralWidthWide) : LiteralBits(LiteralWidthNarrow);
            next[m] = fits ? stay + perByte * length : (uint64_t(1) << 60);
        }
        cost = next;
    }
    CostPlan plan;
    plan.base = begin;
    plan.literalBits.resize(input.size());
    plan.width.assign(input.size(), uint8_t(width));
    uint32_t mode = 0;
    for (uint32_t m = 1; m <= kBases; m++)
        if (cost[m] < cost[mode])
            mode = m;
    for (size_t b = blocks; b-- > 0;) {
        size_t first = b * kBlock, last = std::min(input.size(), first + kBlock);
        for (size_t i = first; i < last; i++)
            plan.literalBits[i] = uint8_t(mode == 0 ? LiteralBits(LiteralWidthWide)
                                                    : LiteralBits(LiteralWidthNarrow));
        mode = from[b * (kBases + 1) + mode];
    }
    return plan;
}

}  // namespace packboot
