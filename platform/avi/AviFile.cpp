// The handle layer: files and streams with reference counts over the AVI writer and reader.
// Every stream reference also holds its file, so the file is finished (when written) and freed
// by whichever release comes last. Handles are checked against the live ones, so a released or
// foreign handle gives AVIERR_BADHANDLE instead of touching freed memory.
#include "platform/avi/AviFile.h"

#include "platform/avi/AviReader.h"
#include "platform/avi/AviWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

// Turns the AVI writer and reader into reference-counted handles. A registered TAviFile holds
// exactly one of the two and forwards each stream query to whichever it holds. It owns one
// TAviStream per stream index, made on first request and kept until the file itself is freed. A
// single Registry, guarded by its mutex, lists the live files and the streams that have
// references; each entry point takes that mutex and checks its handle there before using it. Work
// that may throw runs inside Guarded, which turns exceptions into result codes, while
// AVIStreamCopy holds no lock itself and relies on the public calls, each locking on its own.
class TAviStream {
public:
    TAviStream(TAviFile* file, int index) : file_(file), index_(index) {}
    TAviFile* File() const { return file_; }
    int Index() const { return index_; }
    // Count of outstanding handles to this stream. The stream is in the live set only while this
    // is above zero, so a fully released stream pointer fails the liveness check even though the
    // object still exists inside its file.
    uint32_t references = 0;

private:
    TAviFile* file_;
    int index_;
};

class TAviFile {
public:
    std::unique_ptr<avi::AviWriter> writer;
    std::unique_ptr<avi::AviReader> reader;
    // Starts at one for the handle the opening call returns; each stream reference adds one more
    // through AddStreamReference, so the file outlives every stream handed out.
    uint32_t references = 1;

    // The file-creating and file-opening calls register a file only after setting its writer or
    // its reader, so these forwarders use the writer when present and otherwise the reader.
    int StreamCount() const { return writer ? writer->StreamCount() : reader->StreamCount(); }
    AVISTREAMINFO Info(int stream) const {
        return writer ? writer->Info(stream) : reader->Info(stream);
    }
    int32_t Start(int stream) const {
        return writer ? writer->Start(stream) : reader->Start(stream);
    }
    int32_t Length(int stream) const {
        return writer ? writer->Length(stream) : reader->Length(stream);
    }
    const std::vector<uint8_t>& Format(int stream) const {
        return writer ? writer->Format(stream) : reader->Format(stream);
    }
    // Returns the same object for an index every time, growing the table as needed. Objects sit
    // behind unique_ptr, so pointers already given out stay valid when the vector reallocates.
    // Example: Stream(2) on an empty table resizes it to three slots and fills only slot 2.
    TAviStream* Stream(int index) {
        if (streams_.size() <= static_cast<size_t>(index)) streams_.resize(index + 1);
        if (!streams_[index]) streams_[index] = std::make_unique<TAviStream>(this, index);
        return streams_[index].get();
    }

private:
    std::vector<std::unique_ptr<TAviStream>> streams_;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::set<const TAviFile*> files;
    std::set<const TAviStream*> streams; // those with references
};

// A function-local static, so the registry exists before the first call that needs it; every read
// or change of its sets happens with its mutex held.
Registry& Live() {
    static Registry registry;
    return registry;
}

// Maps std::bad_alloc to AVIERR_MEMORY and any other exception to AVIERR_INTERNAL, so no exception
// thrown by Body reaches the caller.
template <typename F>
HRESULT Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    } catch (...) {
        return AVIERR_INTERNAL;
    }
}

// Neither overload locks; every caller already holds Live().mutex.
bool IsLive(const TAviFile* file) {
    return Live().files.count(file) != 0;
}
bool IsLive(const TAviStream* stream) {
    return Live().streams.count(stream) != 0;
}

// Drops one reference of the file; the last one finishes a written file (unless AVIFileFinish
// has) and frees it.
uint32_t ReleaseFile(TAviFile* file) {
    // The file leaves the live set before it is deleted, so a later call with the same pointer
    // gets AVIERR_BADHANDLE. Finish goes through Guarded because this path returns a count, not a
    // result code, and must not throw.
    if (--file->references > 0) return file->references;
    Live().files.erase(file);
    std::unique_ptr<TAviFile> owned(file);
    if (owned->writer) Guarded([&] { return owned->writer->Finish(); });
    return 0;
}

HRESULT Register(std::unique_ptr<TAviFile> opened, PAVIFILE* file) {
    // The lock is taken only for the insertion; the open or create work before it uses only the
    // new, still private object.
    const std::lock_guard lock(Live().mutex);
    *file = opened.release();
    Live().files.insert(*file);
    return AVIERR_OK;
}

void AddStreamReference(TAviStream* stream) {
    // The first reference puts the stream into the live set; every reference, first or not, also
    // adds one to the file's count, which AVIStreamRelease gives back.
    if (stream->references++ == 0) Live().streams.insert(stream);
    ++stream->File()->references;
}

} // namespace

HRESULT AVIFileOpen(PAVIFILE* file, const std::string& path, uint32_t mode,
                    const void* /*handlerClass*/) {
    // The output is cleared before any other step, so every failure leaves it null.
    if (file == nullptr) return AVIERR_BADPARAM;
    *file = nullptr;
    return Guarded([&] {
        auto opened = std::make_unique<TAviFile>();
        // OF_CREATE is tested before OF_WRITE, so OF_WRITE | OF_CREATE makes a new file while
        // OF_WRITE without OF_CREATE is refused.
        if ((mode & OF_CREATE) != 0) {
            opened->writer = std::make_unique<avi::AviWriter>();
            // On any failure the unique_ptr frees the half-built file and nothing is registered.
            if (const HRESULT r = opened->writer->Create(path); r != AVIERR_OK) return r;
        } else if ((mode & OF_WRITE) != 0) {
            // Editing an existing file is not offered; OF_READWRITE opens it for reading.
            return AVIERR_UNSUPPORTED;
        } else {
            opened->reader = std::make_unique<avi::AviReader>();
            if (const HRESULT r = opened->reader->Open(avi::OpenFileSource(path)); r != AVIERR_OK)
                return r;
        }
        return Register(std::move(opened), file);
    });
}

HRESULT AVIFileOpen(PAVIFILE* file, const TFileHandle& source) {
    if (file == nullptr) return AVIERR_BADPARAM;
    *file = nullptr;
    return Guarded([&] {
        auto opened = std::make_unique<TAviFile>();
        opened->reader = std::make_unique<avi::AviReader>();
        if (const HRESULT r = opened->reader->Open(avi::OpenFileSource(source)); r != AVIERR_OK)
            return r;
        return Register(std::move(opened), file);
    });
}

HRESULT AVIFileCreate(PAVIFILE* file, const TFileHandle& target, const std::string& name) {
    if (file == nullptr) return AVIERR_BADPARAM;
    *file = nullptr;
    return Guarded([&] {
        auto created = std::make_unique<TAviFile>();
        created->writer = std::make_unique<avi::AviWriter>();
        if (const HRESULT r = created->writer->CreateIn(target, name); r != AVIERR_OK) return r;
        return Register(std::move(created), file);
    });
}

HRESULT AVIFileFinish(PAVIFILE file) {
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(file)) return AVIERR_BADHANDLE;
    // A file opened for reading has nothing to finish. For a writer, repeated calls still reach
    // Finish, which returns its first result again.
    if (!file->writer) return AVIERR_OK;
    return Guarded([&] { return file->writer->Finish(); });
}

uint32_t AVIFileRelease(PAVIFILE file) {
    const std::lock_guard lock(Live().mutex);
    // A handle that is not live yields 0 rather than an error code, since the result is a count.
    if (!IsLive(file)) return 0;
    return ReleaseFile(file);
}

HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO& info) {
    if (stream == nullptr) return AVIERR_BADPARAM;
    *stream = nullptr;
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(file)) return AVIERR_BADHANDLE;
    // Streams can be added only to files being written; the new stream comes back holding one
    // reference, which the caller owns.
    if (!file->writer) return AVIERR_READONLY;
    return Guarded([&] {
        int index = 0;
        if (const HRESULT r = file->writer->AddStream(info, &index); r != AVIERR_OK) return r;
        *stream = file->Stream(index);
        AddStreamReference(*stream);
        return AVIERR_OK;
    });
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, FOURCC fccType, int32_t number) {
    if (stream == nullptr) return AVIERR_BADPARAM;
    *stream = nullptr;
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(file)) return AVIERR_BADHANDLE;
    return Guarded([&] {
        // Seen counts only the streams that pass the type filter, so Number indexes among them.
        // Example: with streams video, audio, video and fccType video, Number 1 passes index 0 as
        // seen 0 and returns index 2; a negative Number, or one past the last match, ends with
        // AVIERR_NODATA.
        for (int i = 0, seen = 0; i < file->StreamCount(); ++i) {
            if (fccType != 0 && file->Info(i).fccType != fccType) continue;
            if (seen++ != number) continue;
            *stream = file->Stream(i);
            AddStreamReference(*stream);
            return AVIERR_OK;
        }
        return AVIERR_NODATA;
    });
}

uint32_t AVIStreamRelease(PAVISTREAM stream) {
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(stream)) return 0;
    // The file is released on every stream release, even while this stream keeps other references,
    // matching the one file reference added per stream reference. Example: open (file 1), get a
    // stream (file 2), AVIFileRelease (file 1), AVIStreamRelease (file 0), and the file and all
    // its stream objects are freed here.
    const uint32_t left = --stream->references;
    if (left == 0) Live().streams.erase(stream);
    ReleaseFile(stream->File());
    return left;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t /*position*/, const void* format,
                           int32_t formatSize) {
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(stream)) return AVIERR_BADHANDLE;
    TAviFile* file = stream->File();
    // Formats can be set only on streams of a file being written.
    if (!file->writer) return AVIERR_READONLY;
    return Guarded([&] { return file->writer->SetFormat(stream->Index(), format, formatSize); });
}

HRESULT AVIStreamReadFormat(PAVISTREAM stream, int32_t /*position*/, void* format,
                            int32_t* formatSize) {
    if (formatSize == nullptr) return AVIERR_BADPARAM;
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(stream)) return AVIERR_BADHANDLE;
    const std::vector<uint8_t>& stored = stream->File()->Format(stream->Index());
    // A null Format is a size query; AVIStreamCopy uses it to size its buffer before the second
    // call.
    if (format == nullptr) {
        *formatSize = static_cast<int32_t>(stored.size());
        return AVIERR_OK;
    }
    if (*formatSize < 0) return AVIERR_BADPARAM;
    // The copy is cut to the caller's buffer and FormatSize reports what was copied. Example: a
    // 40-byte format with *formatSize 16 copies 16 bytes and leaves 16; with 64 it copies 40 and
    // sets 40.
    const size_t copied = std::min(stored.size(), static_cast<size_t>(*formatSize));
    if (copied > 0) std::memcpy(format, stored.data(), copied);
    *formatSize = static_cast<int32_t>(copied);
    return AVIERR_OK;
}

HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFO* info, int32_t infoSize) {
    if (info == nullptr || infoSize < 0) return AVIERR_BADPARAM;
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(stream)) return AVIERR_BADHANDLE;
    const AVISTREAMINFO current = stream->File()->Info(stream->Index());
    // At most InfoSize bytes are copied, so a caller passing a shorter size gets just the leading
    // fields.
    std::memcpy(info, &current, std::min(sizeof current, static_cast<size_t>(infoSize)));
    return AVIERR_OK;
}

int32_t AVIStreamStart(PAVISTREAM stream) {
    const std::lock_guard lock(Live().mutex);
    // -1 marks a handle that is not live.
    return IsLive(stream) ? stream->File()->Start(stream->Index()) : -1;
}

int32_t AVIStreamLength(PAVISTREAM stream) {
    const std::lock_guard lock(Live().mutex);
    return IsLive(stream) ? stream->File()->Length(stream->Index()) : -1;
}

HRESULT AVIStreamRead(PAVISTREAM stream, int32_t start, int32_t samples, void* buffer,
                      int32_t bufferSize, int32_t* bytes, int32_t* samplesRead) {
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(stream)) return AVIERR_BADHANDLE;
    const TAviFile* file = stream->File();
    // Reading needs a reader; a stream of a file being written answers AVIERR_UNSUPPORTED.
    if (!file->reader) return AVIERR_UNSUPPORTED;
    return Guarded([&] {
        return file->reader->Read(stream->Index(), start, samples, buffer, bufferSize, bytes,
                                  samplesRead);
    });
}

bool AVIStreamIsKeyFrame(PAVISTREAM stream, int32_t position) {
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(stream)) return false;
    const TAviFile* file = stream->File();
    return file->reader && file->reader->IsKeyFrame(stream->Index(), position);
}

HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* buffer,
                       int32_t bufferSize, uint32_t flags, int32_t* samplesWritten,
                       int32_t* bytesWritten) {
    // The counts are zeroed before any check, so every failure reports nothing written.
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    const std::lock_guard lock(Live().mutex);
    if (!IsLive(stream)) return AVIERR_BADHANDLE;
    TAviFile* file = stream->File();
    if (!file->writer) return AVIERR_READONLY;
    return Guarded([&] {
        const HRESULT r =
            file->writer->WriteSample(stream->Index(), start, samples, buffer, bufferSize, flags);
        if (r == AVIERR_OK) {
            // On success the reported counts are the ones passed in.
            if (samplesWritten) *samplesWritten = samples;
            if (bytesWritten) *bytesWritten = bufferSize;
        }
        return r;
    });
}

namespace {
// Block length in samples, used when the source offers no convenient block.
constexpr int32_t kFallbackBlockSamples = 4096;
} // namespace

HRESULT AVIStreamCopy(PAVISTREAM source, PAVIFILE target,
                      const std::function<bool(int32_t samples)>& progress) {
    // Through the calls above, each taking the lock for itself: Progress may call them too.
    return Guarded([&] {
        AVISTREAMINFO info;
        HRESULT r = AVIStreamInfo(source, &info, sizeof info);
        if (r != AVIERR_OK) return r;
        // The new stream's length and suggested buffer size start at zero and grow as its samples
        // are written.
        info.dwLength = 0;
        info.dwSuggestedBufferSize = 0;
        const int32_t start = AVIStreamStart(source), end = start + AVIStreamLength(source);
        int32_t formatSize = 0;
        if ((r = AVIStreamReadFormat(source, start, nullptr, &formatSize)) != AVIERR_OK) return r;
        // The format first, then every block in turn.
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(formatSize, 0)));
        if (formatSize > 0 &&
            (r = AVIStreamReadFormat(source, start, buffer.data(), &formatSize)) != AVIERR_OK)
            return r;
        PAVISTREAM created = nullptr;
        if ((r = AVIFileCreateStream(target, &created, info)) != AVIERR_OK) return r;
        // Releases the new stream on every return path, leaving the target file with the
        // references it had before.
        const std::unique_ptr<TAviStream, decltype(&AVIStreamRelease)> copy(created,
                                                                            &AVIStreamRelease);
        if (formatSize > 0 &&
            (r = AVIStreamSetFormat(created, start, buffer.data(), formatSize)) != AVIERR_OK)
            return r;
        for (int32_t position = start; position < end;) {
            int32_t bytes = 0, samples = 0;
            // A null buffer makes this a size query; the sizes it returns are checked for negative
            // values below.
            r = AVIStreamRead(source, position, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes,
                              &samples);
            if (r != AVIERR_OK) return r;
            // No convenient block: one of a fixed number of samples.
            if ((bytes < 0 || samples < 0) &&
                (r = AVIStreamRead(source, position, kFallbackBlockSamples, nullptr, 0, &bytes,
                                   &samples)) != AVIERR_OK)
                return r;
            if (bytes < 0 || samples <= 0) return AVIERR_FILEREAD;
            if (buffer.size() < static_cast<size_t>(bytes))
                buffer.resize(static_cast<size_t>(bytes));
            // Reads the block itself; Bytes and Samples are overwritten with what was actually
            // read.
            r = AVIStreamRead(source, position, samples, buffer.data(), bytes, &bytes, &samples);
            if (r != AVIERR_OK) return r;
            // A block of no samples would never end the copy.
            if (samples <= 0) return AVIERR_FILEREAD;
            // The key-frame flag is taken from the source at the block's first sample.
            const uint32_t flags = AVIStreamIsKeyFrame(source, position) ? AVIIF_KEYFRAME : 0;
            r = AVIStreamWrite(created, position, samples, buffer.data(), bytes, flags, nullptr,
                               nullptr);
            if (r != AVIERR_OK) return r;
            // Position advances by the samples read, which the checks above keep positive, so the
            // loop always moves toward End.
            position += samples;
            if (progress && !progress(samples)) return AVIERR_USERABORT;
        }
        return AVIERR_OK;
    });
}
