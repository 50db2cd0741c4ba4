#include "MV_X/ColorFilter.h"

#include "common/Qmlib2002.h"
#include "platform/graphics/Bitmap.h"

#include <cstring>

namespace {

constexpr int FilterStep = 12;

void FillBitmap24(TBitmap& Bitmap, TColor Color) {
    const uint8_t b = GetBValue(Color), g = GetGValue(Color), r = GetRValue(Color);
    for (int y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* p = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x, p += 3) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

} // namespace

uint8_t FilterChannel(int Position) {
    if (Position >= FilterBarMax) return 255;
    return static_cast<uint8_t>(Position * FilterStep);
}

TColor FilterColor(int R, int G, int B) {
    return RGB(FilterChannel(R), FilterChannel(G), FilterChannel(B));
}

// Row by row, each row going to every copy while it is at hand: one pass over the picture, and
// one row of the colour serves as the tint of every row.
void ApplyColorFilter(TBitmap& Image, const TBitmap& Base, int Strength, TColor Color,
                      std::span<TBitmap* const> Copies) {
    const int width = Image.Width();
    TBitmap tint, row;
    for (TBitmap* b : {&tint, &row}) {
        b->SetPixelFormat(pf24bit);
        b->SetSize(width, 1);
    }
    FillBitmap24(tint, Color);
    const auto bytes = static_cast<size_t>(width) * 3;
    const auto level = static_cast<uint16_t>(Strength * FilterStep);
    for (int y = 0; y < Image.Height(); ++y) {
        const uint8_t* result = tint.ScanLine(0);
        if (Strength <= 0) {
            result = Base.ScanLine(y);
        } else if (Strength < FilterBarMax) {
            // Row Y of the picture laid over the tint's one row.
            BlendBitmap24(0, -y, row, tint, Base, level);
            result = row.ScanLine(0);
        }
        std::memcpy(Image.ScanLine(y), result, bytes);
        for (TBitmap* copy : Copies)
            std::memcpy(copy->ScanLine(y), result, bytes);
    }
}
