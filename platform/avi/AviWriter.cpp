/*
 * Writes a RIFF AVI file as samples arrive. The first sample, or Finish when none comes, lays the
 * file out: a RIFF list, a header region sized from the headers at that moment plus kHeaderSlack
 * and filled with zeros, then a movi list that samples are appended to one chunk at a time, each
 * flushed. When a segment would pass segmentLimit_, its indexes are written, its RIFF list closed
 * and an AVIX RIFF with its own movi list begun; the first segment carries an idx1, later ones
 * per-stream standard indexes listed by super indexes in the headers. Finish closes the last
 * segment and rewrites the header region in place; when the file will not take it, a snapshot is
 * restored and samples are cut off the end until the rest fits.
 */
#include "platform/avi/AviWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace avi {

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;
// Size of the odml list with its dmlh chunk, so the JUNK placeholder reserved before a second
// segment is exactly as big as the list that later replaces it.
constexpr uint32_t kOpenDmlListSize = kListHeaderSize + kChunkHeaderSize + kDmlhSize;
// An indx chunk always has room for kSuperIndexEntries entries, unused ones zero, so its size does
// not change as segments are added.
constexpr uint32_t kSuperIndexChunkSize =
    kChunkHeaderSize + kIndexHeaderSize + kSuperIndexEntries * kSuperIndexEntrySize;

// A JUNK chunk of Total bytes, header included, standing where a chunk will go later.
void AppendPlaceholder(ByteBuffer& out, uint32_t total) {
    // Total counts the chunk header too, so it must be at least kChunkHeaderSize.
    const size_t start = out.BeginChunk(kJunk);
    out.Zeros(total - kChunkHeaderSize);
    out.EndChunk(start);
}

uint32_t Clamp32(double v) {
    // Negative values and NaN (for which v > 0 is false) give 0; values at or past the 32-bit
    // maximum saturate, the rest round to nearest. Example: 33366.67 gives 33367.
    if (!(v > 0)) return 0;
    return v >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(std::lround(v));
}

bool IsVideo(const AVISTREAMINFO& info) {
    return info.fccType == streamtypeVIDEO;
}

} // namespace

HRESULT AviWriter::Create(const std::string& path) {
    return out_.Create(path) ? AVIERR_OK : AVIERR_FILEOPEN;
}

HRESULT AviWriter::CreateIn(const TFileHandle& file, const std::string& name) {
    return out_.CreateIn(file, name) ? AVIERR_OK : AVIERR_FILEOPEN;
}

HRESULT AviWriter::AddStream(const AVISTREAMINFO& info, int* index) {
    if (finished_) return AVIERR_ERROR;
    // Zero scale or rate is refused because the header math divides rate by scale and scale by
    // rate.
    if (info.dwScale == 0 || info.dwRate == 0) return AVIERR_BADPARAM;
    if (streams_.size() >= static_cast<size_t>(kMaxStreams)) return AVIERR_UNSUPPORTED;
    streams_.push_back(Stream{.info = info});
    // The caller's length is dropped: the length is counted from the samples actually written and
    // put back by Info.
    streams_.back().info.dwLength = 0;
    // Once the file is laid out the header region has a fixed size, so a stream that would push
    // the headers past it is taken back out.
    if (!HeadersFit()) {
        streams_.pop_back();
        return AVIERR_UNSUPPORTED;
    }
    *index = StreamCount() - 1;
    return AVIERR_OK;
}

HRESULT AviWriter::SetFormat(int stream, const void* format, int32_t size) {
    if (finished_) return AVIERR_ERROR;
    if (size < 0 || (format == nullptr && size > 0)) return AVIERR_BADPARAM;
    const auto* p = static_cast<const uint8_t*>(format);
    // The new format is built aside and swapped in, so the old one is at hand to restore if the
    // headers no longer fit.
    std::vector<uint8_t> bytes(p, p + size);
    streams_[stream].format.swap(bytes);
    if (!HeadersFit()) {
        streams_[stream].format.swap(bytes); // the format before
        return AVIERR_UNSUPPORTED;
    }
    return AVIERR_OK;
}

AVISTREAMINFO AviWriter::Info(int stream) const {
    const Stream& s = streams_[stream];
    AVISTREAMINFO info = s.info;
    // Length reflects the samples written so far, and the suggested buffer size is raised to the
    // largest chunk written when that is bigger than the caller's value.
    info.dwLength = s.length;
    info.dwSuggestedBufferSize = std::max(info.dwSuggestedBufferSize, s.largestChunk);
    return info;
}

FOURCC AviWriter::ChunkId(int stream) const {
    const Stream& s = streams_[stream];
    // Chunk ids follow the stream kind: wb for audio, dc for other non-video streams, and for
    // video db when uncompressed, dc otherwise. Compression is read from the format's compression
    // field when the format is long enough to hold it, else taken from fccHandler, where 0 or
    // comptypeDIB means uncompressed.
    if (s.info.fccType == streamtypeAUDIO) return StreamChunkId(stream, 'w', 'b');
    if (!IsVideo(s.info)) return StreamChunkId(stream, 'd', 'c');
    const bool compressed = s.format.size() >= kBitmapCompressionOffset + 4
                                ? GetU32(s.format.data() + kBitmapCompressionOffset) != BI_RGB
                                : s.info.fccHandler != 0 && s.info.fccHandler != comptypeDIB;
    return StreamChunkId(stream, 'd', compressed ? 'c' : 'b');
}

void AviWriter::AppendMainHeader(ByteBuffer& out) const {
    const auto video = std::find_if(streams_.begin(), streams_.end(),
                                    [](const Stream& s) { return IsVideo(s.info); });
    double bytesPerSecond = 0;
    uint32_t suggestedBufferSize = 0;
    // Data rate per stream: rate times sample size for fixed-size samples, else rate times the
    // largest chunk. Example: 30000/1001 video with a largest chunk of 100000 bytes adds about
    // 2997003 bytes per second.
    for (const Stream& s : streams_) {
        const double rate = static_cast<double>(s.info.dwRate) / s.info.dwScale;
        bytesPerSecond +=
            s.info.dwSampleSize > 0 ? rate * s.info.dwSampleSize : rate * s.largestChunk;
        suggestedBufferSize =
            std::max({suggestedBufferSize, s.largestChunk, s.info.dwSuggestedBufferSize});
    }
    int32_t width = 0, height = 0;
    if (video != streams_.end()) {
        width = video->info.rcFrame.Width();
        height = video->info.rcFrame.Height();
        // When rcFrame gives no positive size, width and height come from the bitmap header in the
        // format, the height taken as absolute so a negative (top-down) height still counts.
        if ((width <= 0 || height <= 0) && video->format.size() >= sizeof(BITMAPINFOHEADER)) {
            width = static_cast<int32_t>(GetU32(video->format.data() + kBitmapWidthOffset));
            height =
                std::abs(static_cast<int32_t>(GetU32(video->format.data() + kBitmapHeightOffset)));
        }
    }
    const size_t start = out.BeginChunk(kAvih);
    // Microseconds per frame of the first video stream, 1e6 * scale / rate: scale 1001 and rate
    // 30000 give 33367.
    out.U32(video == streams_.end() ? 0
                                    : Clamp32(kMicrosecondsPerSecond * video->info.dwScale /
                                              video->info.dwRate));    // dwMicroSecPerFrame
    out.U32(Clamp32(bytesPerSecond));                                  // dwMaxBytesPerSec
    out.U32(0);                                                        // dwPaddingGranularity
    out.U32(AVIF_HASINDEX);                                            // dwFlags
    // The main header counts only the first RIFF segment's frames; the dmlh chunk carries the full
    // total.
    out.U32(video == streams_.end() ? 0 : video->firstSegmentSamples); // dwTotalFrames
    out.U32(0);                                                        // dwInitialFrames
    out.U32(static_cast<uint32_t>(streams_.size()));                   // dwStreams
    out.U32(suggestedBufferSize);                                      // dwSuggestedBufferSize
    out.U32(static_cast<uint32_t>(std::max(width, 0)));                // dwWidth
    out.U32(static_cast<uint32_t>(std::max(height, 0)));               // dwHeight
    out.Zeros(16);                                                     // dwReserved
    out.EndChunk(start);
}

void AviWriter::AppendStreamList(ByteBuffer& out, int stream) const {
    // Info rather than the stored header, so the written strh carries the current length and
    // buffer size.
    const AVISTREAMINFO info = Info(stream);
    const Stream& s = streams_[stream];
    const size_t list = out.BeginList(kStrl);
    const size_t strh = out.BeginChunk(kStrh);
    out.U32(info.fccType);
    out.U32(info.fccHandler);
    out.U32(info.dwFlags);
    out.U16(info.wPriority);
    out.U16(info.wLanguage);
    for (const auto field : kStreamHeaderWords)
        out.U32(info.*field);
    // rcFrame is written as four 16-bit values; each coordinate is cast to uint16_t.
    out.U16(static_cast<uint16_t>(info.rcFrame.Left)); // rcFrame, 16-bit fields
    out.U16(static_cast<uint16_t>(info.rcFrame.Top));
    out.U16(static_cast<uint16_t>(info.rcFrame.Right));
    out.U16(static_cast<uint16_t>(info.rcFrame.Bottom));
    out.EndChunk(strh);
    if (!s.format.empty()) {
        const size_t strf = out.BeginChunk(kStrf);
        out.Bytes(s.format.data(), s.format.size());
        out.EndChunk(strf);
    }
    if (const std::string name = StreamName(info); !name.empty()) {
        const size_t strn = out.BeginChunk(kStrn);
        // The name is written with its terminating NUL.
        out.Bytes(name.c_str(), name.size() + 1);
        out.EndChunk(strn);
    }
    AppendSuperIndex(out, stream);
    out.EndChunk(list);
}

void AviWriter::AppendSuperIndex(ByteBuffer& out, int stream) const {
    // Until a second segment exists there is nothing to list, so a JUNK chunk of the same size
    // holds the place and the header size stays the same when the real index arrives.
    if (segment_ == 0) {
        AppendPlaceholder(out, kSuperIndexChunkSize);
        return;
    }
    const Stream& s = streams_[stream];
    const size_t start = out.BeginChunk(kIndx);
    out.U16(kSuperIndexLongsPerEntry);                   // wLongsPerEntry
    out.U8(0);                                           // bIndexSubType
    out.U8(AVI_INDEX_OF_INDEXES);                        // bIndexType
    out.U32(static_cast<uint32_t>(s.superIndex.size())); // nEntriesInUse
    out.U32(ChunkId(stream));                            // dwChunkId
    out.Zeros(12);                                       // dwReserved
    for (const SuperIndexEntry& e : s.superIndex) {
        out.U64(e.offset);
        out.U32(e.size);
        out.U32(e.duration);
    }
    out.Zeros((kSuperIndexEntries - s.superIndex.size()) * kSuperIndexEntrySize);
    out.EndChunk(start);
}

void AviWriter::AppendOpenDmlList(ByteBuffer& out) const {
    if (segment_ == 0) {
        AppendPlaceholder(out, kOpenDmlListSize);
        return;
    }
    const auto video = std::find_if(streams_.begin(), streams_.end(),
                                    [](const Stream& s) { return IsVideo(s.info); });
    const size_t list = out.BeginList(kOdml);
    const size_t dmlh = out.BeginChunk(kDmlh);
    // Total frames of the first video stream across all segments.
    out.U32(video == streams_.end() ? 0 : video->length); // dwTotalFrames
    out.Zeros(kDmlhSize - 4);
    out.EndChunk(dmlh);
    out.EndChunk(list);
}

std::vector<uint8_t> AviWriter::HeaderList() const {
    ByteBuffer out;
    const size_t list = out.BeginList(kHdrl);
    AppendMainHeader(out);
    for (int i = 0; i < StreamCount(); ++i)
        AppendStreamList(out, i);
    AppendOpenDmlList(out);
    out.EndChunk(list);
    return out.Data();
}

// Before layout there is no region to stay within. After it, the headers must either fill the
// region exactly or leave a gap of at least a chunk header, which WriteHeaderRegion fills with
// JUNK. Example: a gap of fewer bytes than kChunkHeaderSize could hold no JUNK header and is
// refused.
bool AviWriter::HeadersFit() const {
    if (!laidOut_) return true;
    const uint64_t end = kListHeaderSize + HeaderList().size();
    return end == headerRegionEnd_ || end + kChunkHeaderSize <= headerRegionEnd_;
}

// The header list followed by a JUNK chunk up to the end of the header region.
void AviWriter::WriteHeaderRegion() {
    ByteBuffer region;
    const std::vector<uint8_t> headers = HeaderList();
    region.Bytes(headers.data(), headers.size());
    const uint64_t end = kListHeaderSize + headers.size();
    if (end < headerRegionEnd_)
        AppendPlaceholder(region, static_cast<uint32_t>(headerRegionEnd_ - end));
    // The region starts right after the RIFF list header, so it is patched in at kListHeaderSize
    // while the bytes after it stay as they are.
    out_.PatchAt(kListHeaderSize, region.Data().data(), region.Size());
}

void AviWriter::LayOut() {
    riffStart_ = out_.BeginList(kRiff, kFormAvi);
    // The region is sized once, from the headers as they stand plus kHeaderSlack; later header
    // changes are held to it by HeadersFit.
    headerRegionEnd_ = kListHeaderSize + HeaderList().size() + kHeaderSlack;
    std::vector<uint8_t> zeros(headerRegionEnd_ - kListHeaderSize);
    // Zeros reserve the region; WriteHeaderRegion then patches the real headers over them.
    out_.Write(zeros.data(), zeros.size());
    laidOut_ = true;
    WriteHeaderRegion();
    // The movi list opens right after the region, so samples follow the headers.
    moviStart_ = out_.BeginList(kList, kMovi);
}

HRESULT AviWriter::WriteSample(int stream, int32_t start, int32_t samples, const void* data,
                               int32_t size, uint32_t flags) {
    if (finished_) return AVIERR_ERROR;
    Stream& s = streams_[stream];
    if (samples < 0 || size < 0 || (data == nullptr && size > 0)) return AVIERR_BADPARAM;
    // Samples are only appended: Start must equal the stream's dwStart plus the samples written.
    // Example: dwStart 0 with 120 samples written means the next write must start at 120.
    if (static_cast<int64_t>(start) != static_cast<int64_t>(s.info.dwStart) + s.length)
        return AVIERR_BADPARAM;
    // Streams that do not count blocks take one sample per call; the others need Size to be
    // Samples times dwSampleSize, e.g. 1024 samples of 4 bytes with Size 4096.
    if (!CountsBlocks(s.info) ? samples != 1
                              : static_cast<int64_t>(samples) * s.info.dwSampleSize != size)
        return AVIERR_BADSIZE;
    // Keeps the stream's length within int32_t, the type its length is reported in.
    if (static_cast<int64_t>(s.length) + samples > std::numeric_limits<int32_t>::max())
        return AVIERR_BADPARAM;
    if (!laidOut_) LayOut();
    const auto bytes = static_cast<uint32_t>(size);
    // A chunk takes its header, the data, and a pad byte when the size is odd: 101 data bytes take
    // kChunkHeaderSize + 101 + 1.
    const uint64_t chunkBytes = kChunkHeaderSize + bytes + bytes % 2;
    const bool segmentHasSamples = out_.Position() > moviStart_ + kListHeaderSize;
    // A new segment starts only when the current one already holds a sample, so a single chunk
    // larger than the limit is still written instead of opening segment after empty segment.
    if (segmentHasSamples && out_.Position() - moviStart_ + chunkBytes > segmentLimit_)
        if (const HRESULT r = StartNextSegment(); r != AVIERR_OK) return r;
    const FOURCC id = ChunkId(stream);
    const uint64_t offset = out_.Position();
    out_.WriteChunk(id, data, bytes);
    // A sample said to be written is in the file: a full disk is told for the sample it stops.
    out_.Flush();
    if (!out_.Good()) {
        KeepWhatReachedTheFile();
        return AVIERR_FILEWRITE;
    }
    const uint32_t keyFlag = flags & AVIIF_KEYFRAME;
    if (segment_ == 0) {
        idx1_.push_back({.id = id,
                         .flags = keyFlag,
                         .offset = static_cast<uint32_t>(offset - (moviStart_ + kChunkHeaderSize)),
                         .size = bytes});
        s.firstSegmentSamples += static_cast<uint32_t>(samples);
    }
    // Standard index entries point at the chunk's data, past its header.
    s.segmentIndex.push_back(
        {.offset = offset + kChunkHeaderSize, .size = bytes, .flags = keyFlag});
    s.segmentSamples += static_cast<uint32_t>(samples);
    s.length += static_cast<uint32_t>(samples);
    s.largestChunk = std::max(s.largestChunk, bytes);
    return AVIERR_OK;
}

AviWriter::Snapshot AviWriter::Take() const {
    // A full copy of the state, indexes included, with the current file position as the point to
    // roll back to.
    return {.streams = streams_,
            .idx1 = idx1_,
            .riffStart = riffStart_,
            .moviStart = moviStart_,
            .end = out_.Position(),
            .segment = segment_,
            .segmentOpen = segmentOpen_};
}

// Forgets what was written after the snapshot, in the file too.
void AviWriter::Restore(const Snapshot& before) {
    streams_ = before.streams;
    idx1_ = before.idx1;
    riffStart_ = before.riffStart;
    moviStart_ = before.moviStart;
    segment_ = before.segment;
    segmentOpen_ = before.segmentOpen;
    out_.RollBack(before.end);
}

uint64_t AviWriter::SamplesEnd() const {
    // With no sample in the segment the end is just past the movi list header.
    uint64_t end = moviStart_ + kListHeaderSize;
    for (const Stream& s : streams_)
        if (!s.segmentIndex.empty()) {
            const SampleEntry& last = s.segmentIndex.back();
            // Includes the pad byte of an odd-sized chunk.
            end = std::max(end, last.offset + last.size + last.size % 2);
        }
    return end;
}

uint64_t AviWriter::IndexBytes() const {
    // No bytes once MakeRoom has given up the segment; the first segment needs one idx1 chunk,
    // later ones one standard index chunk per stream that has samples in it.
    if (!segmentOpen_) return 0;
    if (segment_ == 0) return kChunkHeaderSize + idx1_.size() * kIdx1EntrySize;
    uint64_t bytes = 0;
    for (const Stream& s : streams_)
        if (!s.segmentIndex.empty())
            bytes +=
                kChunkHeaderSize + kIndexHeaderSize + s.segmentIndex.size() * kStdIndexEntrySize;
    return bytes;
}

// Forgets the current segment's last sample; false when it has none.
bool AviWriter::DropLastSample() {
    Stream* last = nullptr;
    // The last sample in the file is the one with the largest offset among the streams' last
    // entries.
    for (Stream& s : streams_)
        if (!s.segmentIndex.empty() &&
            (last == nullptr || s.segmentIndex.back().offset > last->segmentIndex.back().offset))
            last = &s;
    if (last == nullptr) return false;
    const uint32_t size = last->segmentIndex.back().size;
    // The sample count is recovered from the chunk size: a 4096-byte chunk of a stream with
    // dwSampleSize 4 gives 1024.
    const uint32_t samples = CountsBlocks(last->info) ? size / last->info.dwSampleSize : 1;
    last->length -= samples;
    last->segmentSamples -= samples;
    last->segmentIndex.pop_back();
    // In the first segment the sample also has an idx1 entry, the last one, since entries are
    // appended in file order.
    if (segment_ == 0) {
        last->firstSegmentSamples -= samples;
        idx1_.pop_back();
    }
    return true;
}

// After the file could take only Reached bytes: cuts samples off its end until the rest and
// its indexes fit in them (the file held them once, so they fit again), at least one so that a
// failure of another kind ends too; or the current segment when it has none left. False when
// nothing is left to cut.
bool AviWriter::MakeRoom(uint64_t reached) {
    bool dropped = false;
    // Drops at least one sample, then keeps dropping while the samples plus the indexes they need
    // would end past Reached.
    while ((!dropped || SamplesEnd() + IndexBytes() > reached) && DropLastSample())
        dropped = true;
    // The file is then cut right after the last kept sample.
    if (dropped) return out_.RollBack(SamplesEnd());
    // With no sample left in a later segment, the segment is given up whole: the file is cut back
    // to where its RIFF list began, and CloseFile then writes nothing for it.
    if (segment_ == 0 || !segmentOpen_) return false;
    segmentOpen_ = false;
    return out_.RollBack(riffStart_);
}

// After a failed write: the samples that reached the file whole stay, and the file is cut after
// the last of them, so that the movie can still be finished. Not before the segment's own
// headers are in the file.
void AviWriter::KeepWhatReachedTheFile() {
    // When the movi list header itself is not durable, nothing is cut here.
    if (out_.Durable() < moviStart_ + kListHeaderSize) return;
    // Drops samples from the end until the last one ends within the bytes the file has durably
    // taken.
    while (SamplesEnd() > out_.Durable() && DropLastSample()) {
    }
    out_.RollBack(SamplesEnd());
}

// Not even the headers fit: the file holds nothing.
void AviWriter::Empty() {
    for (Stream& s : streams_) {
        s.length = s.firstSegmentSamples = s.segmentSamples = 0;
        s.segmentIndex.clear();
        s.superIndex.clear();
    }
    idx1_.clear();
    // The file is cut to zero bytes; Finish closes it right after this, so it stays empty.
    out_.RollBack(0);
}

void AviWriter::WriteStandardIndexes() {
    for (int i = 0; i < StreamCount(); ++i) {
        Stream& s = streams_[i];
        if (s.segmentIndex.empty()) continue;
        ByteBuffer index;
        index.U16(kStdIndexLongsPerEntry);                       // wLongsPerEntry
        index.U8(0);                                             // bIndexSubType
        index.U8(AVI_INDEX_OF_CHUNKS);                           // bIndexType
        index.U32(static_cast<uint32_t>(s.segmentIndex.size())); // nEntriesInUse
        index.U32(ChunkId(i));                                   // dwChunkId
        // Entry offsets are relative to the segment's RIFF start, which is stored as the base
        // offset.
        index.U64(riffStart_);                                   // qwBaseOffset
        index.U32(0);                                            // dwReserved
        for (const SampleEntry& e : s.segmentIndex) {
            index.U32(static_cast<uint32_t>(e.offset - riffStart_));
            // A set kStdIndexNonKeyBit in the size field marks a sample that is not a key frame.
            index.U32(e.size | ((e.flags & AVIIF_KEYFRAME) != 0 ? 0 : kStdIndexNonKeyBit));
        }
        const uint64_t offset = out_.Position();
        out_.WriteChunk(IndexChunkId(i), index.Data().data(), static_cast<uint32_t>(index.Size()));
        // The super index records where this index chunk sits, its size with header, and how many
        // samples the segment held for the stream.
        s.superIndex.push_back({.offset = offset,
                                .size = static_cast<uint32_t>(out_.Position() - offset),
                                .duration = s.segmentSamples});
        // Cleared so the next segment starts its own index and count.
        s.segmentIndex.clear();
        s.segmentSamples = 0;
    }
}

void AviWriter::WriteIdx1() {
    ByteBuffer index;
    for (const Idx1Entry& e : idx1_) {
        index.U32(e.id);
        index.U32(e.flags);
        index.U32(e.offset);
        index.U32(e.size);
    }
    out_.WriteChunk(kIdx1, index.Data().data(), static_cast<uint32_t>(index.Size()));
}

HRESULT AviWriter::StartNextSegment() {
    // The number of segments is capped by the super index's fixed entry count.
    if (static_cast<uint32_t>(segment_) + 1 >= kSuperIndexEntries) return AVIERR_UNSUPPORTED;
    // The snapshot is taken before anything is written, so a failed switch restores the open
    // segment and cuts the file back to where it stood.
    const Snapshot before = Take();
    // The standard indexes go inside the movi list before it is closed; idx1 follows the movi
    // list, in the first segment only.
    WriteStandardIndexes();
    out_.EndChunk(moviStart_);
    if (segment_ == 0) WriteIdx1();
    out_.EndChunk(riffStart_);
    ++segment_;
    riffStart_ = out_.BeginList(kRiff, kFormAvix);
    moviStart_ = out_.BeginList(kList, kMovi);
    out_.Flush();
    if (out_.Good()) {
        // The first segment's index is in the file.
        idx1_ = {};
        return AVIERR_OK;
    }
    // The segment before goes on, to be finished when the room is found.
    Restore(before);
    return AVIERR_FILEWRITE;
}

// The last segment's indexes and the final headers; true when all of it reached the file.
bool AviWriter::CloseFile() {
    // A segment given up by MakeRoom is skipped, since it has already been cut from the file.
    if (segmentOpen_) {
        if (segment_ > 0) WriteStandardIndexes();
        out_.EndChunk(moviStart_);
        if (segment_ == 0) WriteIdx1();
        out_.EndChunk(riffStart_);
    }
    // The header region is rewritten last, so it carries the final lengths and super indexes.
    WriteHeaderRegion();
    out_.Flush();
    return out_.Good();
}

HRESULT AviWriter::Finish() {
    // Later calls return the first result without writing again.
    if (finished_) return finishResult_;
    finished_ = true;
    finishResult_ = AVIERR_FILEWRITE; // until the file is closed whole
    // A file that got no samples is still laid out, so it gets headers and an empty movi list.
    if (!laidOut_) LayOut();
    out_.Flush();
    bool whole = out_.Good();
    // When not even the movi list header reached the file, the file is emptied.
    if (out_.Durable() < moviStart_ + kListHeaderSize) {
        Empty();
    } else {
        // After an earlier failed write, bytes past the last whole sample are cut off first.
        if (!whole) out_.RollBack(SamplesEnd());
        for (;;) {
            // Each attempt starts from a snapshot: when closing fails, the state is restored,
            // MakeRoom cuts samples to fit what the file took, and closing is tried again; when
            // nothing is left to cut, the file is emptied.
            const Snapshot before = Take();
            if (CloseFile()) break;
            const uint64_t reached = out_.Durable();
            Restore(before);
            whole = false;
            if (!MakeRoom(reached)) {
                Empty();
                break;
            }
        }
    }
    // AVIERR_OK only when the close succeeded and no bytes were lost along the way.
    finishResult_ = out_.Close() && whole ? AVIERR_OK : AVIERR_FILEWRITE;
    return finishResult_;
}

} // namespace avi
