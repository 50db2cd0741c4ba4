// Every compressor offered at a size works there, and none ends the program (each size runs in
// a child, where an abort shows).
#include "Frames.h"
#include "platform/forms/Dialogs.h"
#include "platform/vcm/Encoder.h"
#include "platform/vcm/Vcm.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using frames::FourccText;

// The sizes at which an encoder is known to end the process: it does not start there, not even
// chosen among all compressors (nor is it offered: the list's trial starts it), and it still
// works next to them.
TEST(CompressorSizes, NoEncoderRunsWhereItWouldEndTheProgram) {
    struct Case {
        uint32_t handler;
        BITMAPINFOHEADER aborts, works;
    };
    // Flash Screen Video below 2 pixels; Sorenson Video 1 from 29825 blocks of 16 x 16 on
    // (221 x 135 of them here; 233 x 128 work).
    const Case cases[] = {
        {mmioFOURCC('F', 'S', 'V', '1'), frames::Header(1, 1), frames::Header(2, 1)},
        {mmioFOURCC('s', 'v', 'q', '1'), frames::Header(3536, 2160), frames::Header(3728, 2048)}};
    for (const Case& c : cases) {
        const auto start = [&](const BITMAPINFOHEADER& h, COMPVARS& cv) {
            DialogAnswer answer;
            answer.accepted = true;
            answer.fccHandler = c.handler;
            SetDialogAnswerer([&](const DialogRequest&) { return answer; });
            cv = frames::Vars(comptypeDIB);
            return ICCompressorChoose(nullptr, ICMF_CHOOSE_ALLCOMPRESSORS, &h, nullptr, &cv, "") &&
                   ICSeqCompressFrameStart(&cv, &h);
        };
        const std::string verdict = test_support::RunInChild([&]() -> std::string {
            COMPVARS cv;
            if (start(c.aborts, cv)) return "started";
            ICCompressorFree(&cv);
            if (!start(c.works, cv)) return "does not start next to it";
            const auto bits = frames::Ramps(c.works, 0);
            const bool compressed = ICSeqCompressFrame(&cv, 0, bits.data(), nullptr, nullptr);
            ICSeqCompressFrameEnd(&cv);
            ICCompressorFree(&cv);
            return compressed ? "" : "refuses a frame next to it";
        });
        EXPECT_EQ(verdict, "") << FourccText(c.handler);
    }
}

} // namespace
