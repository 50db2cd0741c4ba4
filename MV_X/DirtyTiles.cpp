/*
 * Keeps the tile grid's per-tile flags, plus the range of tile rows that hold marks. Reset sizes
 * the grid and marks it all, and the two Mark overloads set the flags a rectangle or another grid
 * covers while widening that row range. Clear zeroes only the rows inside the range. CopyPixels24
 * copies one rectangle, three bytes per pixel.
 */
#include "MV_X/DirtyTiles.h"

#include <cstring>

void CopyPixels24(TBitmap& Dest, const TBitmap& Src, const TRect& Area) {
    const auto rowBytes = 3 * static_cast<size_t>(Area.Width());
    for (int y = Area.Top; y < Area.Bottom; ++y)
        std::memcpy(Dest.ScanLine(y) + 3 * Area.Left, Src.ScanLine(y) + 3 * Area.Left, rowBytes);
}

void TDirtyTiles::Reset(int Width, int Height) {
    width_ = std::max(Width, 0);
    height_ = std::max(Height, 0);
    // Rounds up so a partial tile at the edge still counts: a width of 33 gives 3 columns.
    columns_ = (width_ + TileSize - 1) / TileSize;
    rows_ = (height_ + TileSize - 1) / TileSize;
    tiles_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), 0);
    MarkAll();
}

void TDirtyTiles::MarkAll() {
    std::fill(tiles_.begin(), tiles_.end(), uint8_t{1});
    firstRow_ = 0;
    // On an empty picture rows_ is 0, so the range becomes 0 to -1 and Empty() stays true.
    lastRow_ = rows_ - 1;
    all_ = true;
}

void TDirtyTiles::Mark(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
    Left = std::max<int64_t>(Left, 0);
    Top = std::max<int64_t>(Top, 0);
    Right = std::min<int64_t>(Right, width_);
    Bottom = std::min<int64_t>(Bottom, height_);
    if (Right <= Left || Bottom <= Top) return;
    // Right and Bottom are exclusive, so the last pixel is Right - 1: pixels 0 to 16 cover columns
    // 0 and 1.
    const int c0 = static_cast<int>(Left / TileSize), c1 = static_cast<int>((Right - 1) / TileSize);
    const int r0 = static_cast<int>(Top / TileSize), r1 = static_cast<int>((Bottom - 1) / TileSize);
    for (int row = r0; row <= r1; ++row)
        std::memset(&tiles_[static_cast<size_t>(row) * static_cast<size_t>(columns_) +
                            static_cast<size_t>(c0)],
                    1, static_cast<size_t>(c1 - c0 + 1));
    firstRow_ = std::min(firstRow_, r0);
    lastRow_ = std::max(lastRow_, r1);
}

void TDirtyTiles::Mark(const TDirtyTiles& Other) {
    if (Other.Empty()) return;
    // A grid of another size cannot be merged tile by tile, so everything is marked instead.
    if (Other.all_ || Other.width_ != width_ || Other.height_ != height_) return MarkAll();
    const size_t from = static_cast<size_t>(Other.firstRow_) * static_cast<size_t>(columns_);
    const size_t to = static_cast<size_t>(Other.lastRow_ + 1) * static_cast<size_t>(columns_);
    for (size_t i = from; i < to; ++i)
        tiles_[i] |= Other.tiles_[i];
    firstRow_ = std::min(firstRow_, Other.firstRow_);
    lastRow_ = std::max(lastRow_, Other.lastRow_);
}

void TDirtyTiles::Clear() {
    if (!Empty())
        std::memset(&tiles_[static_cast<size_t>(firstRow_) * static_cast<size_t>(columns_)], 0,
                    static_cast<size_t>(lastRow_ - firstRow_ + 1) * static_cast<size_t>(columns_));
    // Clear also drops all_, even when MarkAll set it.
    firstRow_ = NoRow;
    lastRow_ = -1;
    all_ = false;
}
