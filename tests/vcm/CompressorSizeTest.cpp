// Every compressor offered at a size works there: at the movie maker's sizes each compresses
// frames that decode back to them, previews of the smallest frames show, and no list, choice or
// preview ends the program (each size runs in a child, where an abort shows).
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

// Worst mean error per colour sample of a lossy compressor on the ramps, 0..255.
constexpr double RampBound = 10.0;
constexpr int RampFrames = 3;
constexpr unsigned ChildSeconds = 300;

std::string SizeText(const BITMAPINFOHEADER& h) {
    return std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight);
}

// What goes wrong with the frames of Handler at H's size through the movie maker's calls, ""
// when each decodes back to the frame written (exactly where Exact).
std::string SequenceFault(uint32_t handler, const BITMAPINFOHEADER& h, bool exact) {
    COMPVARS cv = frames::Vars(handler);
    if (!ICSeqCompressFrameStart(&cv, &h)) return "does not start";
    const auto decoder = vcm::Decoder::Open(frames::FormatOf(cv));
    std::string fault = decoder ? "" : "has no decoder";
    std::vector<uint8_t> picture;
    for (int i = 0; i < RampFrames && fault.empty(); ++i) {
        const auto bits = frames::Ramps(h, i);
        bool key = false;
        int32_t size = 0;
        const auto* data =
            static_cast<const uint8_t*>(ICSeqCompressFrame(&cv, 0, bits.data(), &key, &size));
        if (data == nullptr) {
            fault = "refuses frame " + std::to_string(i);
        } else if (!decoder->Decode(data, size, picture)) {
            fault = "gives no picture of frame " + std::to_string(i);
        } else {
            const double error = frames::MeanError(picture, frames::Bgr(h, bits));
            if (exact ? error != 0 : error > RampBound)
                fault = "is off by " + std::to_string(error) + " in frame " + std::to_string(i);
        }
    }
    ICSeqCompressFrameEnd(&cv);
    ICCompressorFree(&cv);
    return fault;
}

// Listing the compressors at H's size tries every encoder there; then each one offered makes
// its frames.
std::string OfferedFaults(const BITMAPINFOHEADER& h) {
    std::string faults;
    for (const TCompressorInfo& info : ICCompressorList(h)) {
        const auto candidate = vcm::FindCandidate(h, info.fccHandler);
        const std::string fault = SequenceFault(info.fccHandler, h, candidate && candidate->exact);
        if (!fault.empty()) faults += " " + FourccText(info.fccHandler) + " " + fault + ";";
    }
    return faults;
}

// Under AddressSanitizer the frames' own loops run several times slower: the larger sizes are
// walked in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// The presets, the smallest frames, odd sizes, and one that is tried at its stand-in; each its
// own test, so that they run side by side.
class OfferedAtSize : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(OfferedAtSize, EveryOfferedCompressorGivesItsFramesBack) {
    const auto h = frames::Header(GetParam().first, GetParam().second);
    if (Sanitized && static_cast<int64_t>(h.biWidth) * h.biHeight > 320 * 200)
        GTEST_SKIP() << "walked in the normal build";
    EXPECT_EQ(test_support::RunInChild([&] { return OfferedFaults(h); }, ChildSeconds), "")
        << SizeText(h);
}

INSTANTIATE_TEST_SUITE_P(CompressorSizes, OfferedAtSize,
                         ::testing::Values(std::pair{320, 200}, std::pair{640, 480},
                                           std::pair{720, 480}, std::pair{1, 1}, std::pair{2, 2},
                                           std::pair{17, 9}, std::pair{641, 481},
                                           std::pair{1217, 865}));

// The choose dialog's preview: one frame through the compressor and back.
std::string PreviewFaults(const BITMAPINFOHEADER& h) {
    const auto bits = frames::Make(h, 0);
    const size_t pictureBytes = static_cast<size_t>(h.biWidth) * h.biHeight * 3;
    std::string faults =
        vcm::DibToBgr(h, bits.data()).size() == pictureBytes ? "" : " full frames;";
    for (const vcm::Candidate& c : vcm::Candidates(h)) {
        std::vector<uint8_t> picture;
        if (!vcm::RoundTrip(c, h, bits.data(), vcm::Settings{}, picture) ||
            picture.size() != pictureBytes)
            faults += " " + FourccText(c.fccHandler) + ";";
    }
    return faults;
}

TEST(CompressorSizes, PreviewsOfTheSmallestFramesShow) {
    for (int width = 2; width <= 8; ++width)
        for (int height = 2; height <= 8; ++height) {
            const auto h = frames::Header(width, height);
            EXPECT_EQ(test_support::RunInChild([&] { return PreviewFaults(h); }, ChildSeconds), "")
                << SizeText(h);
        }
}

// The sizes at which an encoder is known to end the process: it does not start there, not even
// chosen among all compressors (nor is it offered: the list's trial starts it), and it still
// works next to them.
TEST(CompressorSizes, NoEncoderRunsWhereItWouldEndTheProgram) {
    struct Case {
        uint32_t handler;
        BITMAPINFOHEADER aborts, works;
    };
    // Flash Screen Video below 2 pixels; Sorenson Video 1 at 29825 to 59649 blocks of 16 x 16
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
