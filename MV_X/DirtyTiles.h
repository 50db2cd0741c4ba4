// Which parts of a picture have changed since they were last dealt with: a grid of square tiles,
// marked by rectangles and read back as runs of marked tiles along each row of tiles. Marking a
// drop's rectangle touches a few tiles; an unmarked grid costs nothing to read, whatever the
// picture's size.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Types.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// The pixels of Area of one 24-bit picture into the same place of another of the same size.
void CopyPixels24(TBitmap& Dest, const TBitmap& Src, const TRect& Area);

class TDirtyTiles {
public:
    static constexpr int TileSize = 16;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // A picture of the given size, all of it marked.
    void Reset(int Width, int Height);
    void MarkAll();
    // The pixels from (Left, Top) up to, not including, (Right, Bottom); clipped to the picture.
    void Mark(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom);
    // The marks of another grid of the same size too.
    void Mark(const TDirtyTiles& Other);
    void Clear();
    bool Empty() const { return firstRow_ > lastRow_; }
    // Everything is marked: one copy of the whole picture serves.
    bool All() const { return all_; }

    // Calls Run(TRect) for each run of marked tiles, clipped to the picture (Right and Bottom
    // outside the run): rows of tiles from the top, runs from the left.
    template <class F>
    void ForEachRun(F&& Run) const {
        for (int row = firstRow_; row <= lastRow_; ++row) {
            const uint8_t* tiles =
                &tiles_[static_cast<size_t>(row) * static_cast<size_t>(columns_)];
            const int top = row * TileSize, bottom = std::min(top + TileSize, height_);
            for (int c = 0; c < columns_;) {
                if (tiles[c] == 0) {
                    ++c;
                    continue;
                }
                const int first = c;
                while (c < columns_ && tiles[c] != 0)
                    ++c;
                Run(Rect(first * TileSize, top, std::min(c * TileSize, width_), bottom));
            }
        }
    }
    // The marked parts of Src into Dest, two 24-bit pictures of the grid's size.
    void CopyMarked(TBitmap& Dest, const TBitmap& Src) const {
        ForEachRun([&](const TRect& Run) { CopyPixels24(Dest, Src, Run); });
    }

private:
    int width_ = 0;
    int height_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<uint8_t> tiles_;
    // The rows of tiles that hold marks; none when First > Last.
    static constexpr int NoRow = std::numeric_limits<int>::max();
    int firstRow_ = NoRow;
    int lastRow_ = -1;
    bool all_ = false;
};
