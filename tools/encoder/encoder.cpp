#include "tools/encoder/encoder.h"

#include "tools/encoder/stream_writer.h"

namespace packboot {

EncodedStream EncodeStream(std::span<const uint8_t> input, const EncoderOptions& options)
{
    std::vector<Token> tokens;
    tokens.push_back(Token{TokenKind::LiteralMode, 8, 0, 0, 0});
    for (size_t i = 0; i < input.size(); i++)
        tokens.push_back(Token{TokenKind::Literal, 0, 0, 1, 0});
    EncodedStream result;
    result.predictedBits = CountStreamBits(tokens);
    result.writtenBits = WriteStream(input, tokens, result.bytes);
    if (options.progress)
        options.progress(input.size(), input.size());
    return result;
}

std::vector<uint8_t> CompressStream(std::span<const uint8_t> input, const EncoderOptions& options)
{
    return EncodeStream(input, options).bytes;
}

}  // namespace packboot
