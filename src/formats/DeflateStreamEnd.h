// The end of a raw deflate stream, found by walking its blocks: where its final block starts
// and where that block ends. A compressor that only makes whole streams (no flush, no
// dictionary) can then make one piece of a longer stream: the final flag is cleared and an
// empty stored block brings the piece to a byte boundary, as a sync flush ends a piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct TDeflateFinalBlock {
  std::size_t headerBit = 0;  // bit offset of the final block's first header bit (its final flag)
  std::size_t endBit = 0;     // bit offset just past the final block's end code
};

// nullopt when the bytes are not one complete, valid deflate stream.
std::optional<TDeflateFinalBlock> FindDeflateFinalBlock(const std::uint8_t* data, std::size_t size);

// Turns a complete raw deflate stream into a piece that later pieces may follow: clears the
// final flag and ends the piece with an empty stored block (00 00 FF FF after the header bits).
// False, leaving `stream` as it was, when it is not a valid stream.
bool EndDeflatePieceWithSyncFlush(std::vector<std::uint8_t>& stream);
