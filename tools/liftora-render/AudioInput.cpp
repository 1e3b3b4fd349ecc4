// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioInput.h"

#include "FileNames.h"
#include "Interruption.h"
#include "Rules.h"
#include "SystemCalls.h"
#include "Text.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace
{
class DescriptorSource final : public AudioInput::Source
{
public:
    /** Reads through a descriptor that stays the caller's. */
    explicit DescriptorSource (int borrowed)
        : descriptor (borrowed)
    {
    }

    explicit DescriptorSource (sys::Descriptor opened)
        : descriptor (opened.get()),
          owned (std::move (opened))
    {
    }

    std::int64_t size() override { return sys::sizeOf (descriptor); }
    std::int64_t readAt (void* buffer, std::int64_t count, std::int64_t offset) override { return sys::readAt (descriptor, buffer, count, offset); }

private:
    int descriptor;
    sys::Descriptor owned; // none when borrowed
};

class MemorySource final : public AudioInput::Source
{
public:
    MemorySource (const void* bytes, size_t numBytes)
        : data (static_cast<const char*> (bytes)),
          length (static_cast<std::int64_t> (numBytes))
    {
    }

    std::int64_t size() override { return length; }

    std::int64_t readAt (void* buffer, std::int64_t count, std::int64_t offset) override
    {
        if (offset < 0 || offset >= length)
            return 0;
        const auto available = std::min (count, length - offset);
        std::memcpy (buffer, data + offset, static_cast<size_t> (available));
        return available;
    }

private:
    const char* data;
    std::int64_t length;
};

// libsndfile reads through these, so that it sees the one handle the input was opened with.
sf_count_t sourceLength (void* user)
{
    return static_cast<AudioInput::Source*> (user)->size();
}

sf_count_t sourceSeek (sf_count_t offset, int whence, void* user)
{
    auto& source = *static_cast<AudioInput::Source*> (user);
    const auto base = whence == SEEK_CUR ? source.position : whence == SEEK_END ? source.size() : 0;
    if (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)
        return -1;
    const auto target = base + offset;
    if (target < 0)
        return -1;
    source.position = target;
    return target;
}

sf_count_t sourceRead (void* buffer, sf_count_t count, void* user)
{
    auto& source = *static_cast<AudioInput::Source*> (user);
    if (count <= 0)
        return 0;
    const auto got = source.readAt (buffer, count, source.position);
    if (got <= 0)
        return 0;
    source.position += got;
    return got;
}

sf_count_t sourceTell (void* user)
{
    return static_cast<AudioInput::Source*> (user)->position;
}

SNDFILE* handleOf (void* file)
{
    return static_cast<SNDFILE*> (file);
}

// libsndfile's messages end with a full stop and start in capitals; ours do neither.
juce::String reasonText (const char* message)
{
    auto text = textFromUtf8 (message != nullptr ? message : "").trim();
    if (text.startsWithIgnoreCase ("error : "))
        text = text.substring (8);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text.substring (0, 1).toLowerCase() + text.substring (1);
}

bool isAcceptedContainer (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_FLAC:
            return true;
        default:
            return false;
    }
}

bool startsAs (AudioInput::Source& source, const char (&magic)[5])
{
    char start[4] = {};
    return source.readAt (start, 4, 0) == 4 && std::memcmp (start, magic, 4) == 0;
}

// libsndfile reads some thirty formats, and a damaged header of some of them sends its parser
// round in circles (an RF64 file's ds64 chunk can). Only the formats the renderer takes reach it,
// by their first bytes: RIFF/RIFX WAVE, FORM AIFF/AIFC and fLaC.
bool startsAsAcceptedFormat (AudioInput::Source& source)
{
    char start[12] = {};
    if (source.readAt (start, sizeof (start), 0) != static_cast<std::int64_t> (sizeof (start)))
        return false;
    const std::string_view bytes (start, sizeof (start));
    const auto riff = (bytes.substr (0, 4) == "RIFF" || bytes.substr (0, 4) == "RIFX") && bytes.substr (8, 4) == "WAVE";
    const auto aiff = bytes.substr (0, 4) == "FORM" && (bytes.substr (8, 4) == "AIFF" || bytes.substr (8, 4) == "AIFC");
    return riff || aiff || bytes.substr (0, 4) == "fLaC";
}

// libsndfile reads the parts of a WAV file's LIST (and bare INFO) chunks with 32-bit sums: a part
// claiming close to 4 GB wraps the count of what was read round to a small number and sends its
// parser backwards, round in circles for ever. Its sizes are read here as the numbers they are.
class ListWalk
{
public:
    ListWalk (AudioInput::Source& from, bool bigEndianSizes)
        : source (from),
          bigEndian (bigEndianSizes),
          fileSize (from.size())
    {
    }

    enum class Verdict
    {
        whole,
        damaged, // a part larger than its list, or a list past the end of the file
        wraps // would send libsndfile round in circles
    };

    /** The list whose id is at offset, as libsndfile walks it: its parts start right after its
        size, "INFO" and "adtl" are bare markers, and four zero bytes or a data chunk end it. */
    Verdict list (std::int64_t offset)
    {
        std::uint32_t claimed = 0;
        if (! word (offset + 4, claimed))
            return Verdict::whole;
        const auto start = offset + 8;
        if (claimed <= 8)
            return Verdict::whole; // read by libsndfile as one marker and skipped
        // libsndfile cuts a list running past the end of the file to what the file holds.
        const auto length = std::min<std::int64_t> (claimed, std::max<std::int64_t> (fileSize - start, 0));
        auto verdict = static_cast<std::int64_t> (claimed) > fileSize - start ? Verdict::damaged : Verdict::whole;
        std::int64_t read = 0;
        for (int parts = 0; read < length; ++parts)
        {
            if (parts > mostParts)
                return Verdict::damaged;
            std::uint32_t marker = 0;
            if (! word (start + read, marker, false))
                break;
            read += 4;
            if (marker == id ("INFO") || marker == id ("adtl") || marker == id ("exif"))
                continue;
            if (marker == 0 || marker == id ("data"))
                break;
            std::uint32_t size = 0;
            if (! word (start + read, size))
                break;
            read += 4;
            const auto padded = static_cast<std::int64_t> (size) + (size & 1);
            // libsndfile's own sum, in 32 bits: past 4 GB it comes back round below the length.
            const auto wrapped = static_cast<std::uint32_t> (static_cast<std::uint32_t> (read) + static_cast<std::uint32_t> (size + (size & 1)));
            if (read + padded > length)
                return wrapped <= length && read + padded > 0xffffffffll ? Verdict::wraps : Verdict::damaged;
            read += padded;
        }
        return verdict;
    }

    /** Every chunk of the file from offset 12, by its size; the lists among them walked too. */
    bool chunksAreWhole()
    {
        int chunks = 0;
        for (std::int64_t chunk = 12; chunk + 8 <= fileSize; ++chunks)
        {
            std::uint32_t marker = 0, size = 0;
            if (chunks > mostParts || ! word (chunk, marker, false) || ! word (chunk + 4, size))
                return chunks <= mostParts; // the end of what can be read; libsndfile judges the rest
            if ((marker == id ("LIST") || marker == id ("INFO")) && list (chunk) != Verdict::whole)
                return false;
            chunk += 8 + static_cast<std::int64_t> (size) + (size & 1);
        }
        return true;
    }

    /** A list libsndfile could come upon off the chunks' boundaries (it steps a byte at a time
        over markers it cannot read), looked for byte by byte where headers are: at the start and
        at the end of the file. */
    bool noListWrapsNearTheEnds()
    {
        constexpr std::int64_t span = 1 << 20;
        std::vector<unsigned char> bytes;
        for (const auto from : { std::int64_t { 12 }, std::max<std::int64_t> (12, fileSize - span) })
        {
            const auto count = std::min (span, fileSize - from);
            if (count < 8)
                continue;
            bytes.resize (static_cast<size_t> (count));
            if (source.readAt (bytes.data(), count, from) != count)
                return true;
            for (std::int64_t i = 0; i + 8 <= count; ++i)
            {
                const auto* at = bytes.data() + i;
                if ((std::memcmp (at, "LIST", 4) == 0 || std::memcmp (at, "INFO", 4) == 0) && list (from + i) == Verdict::wraps)
                    return false;
            }
        }
        return true;
    }

private:
    static constexpr int mostParts = 1 << 16; // far more than any real file has

    static constexpr std::uint32_t id (const char (&name)[5])
    {
        return static_cast<std::uint32_t> (static_cast<unsigned char> (name[0])) << 24 | static_cast<std::uint32_t> (static_cast<unsigned char> (name[1])) << 16
               | static_cast<std::uint32_t> (static_cast<unsigned char> (name[2])) << 8 | static_cast<unsigned char> (name[3]);
    }

    // Four bytes at offset: a size in the file's byte order, or a marker as it reads.
    bool word (std::int64_t offset, std::uint32_t& value, bool isSize = true)
    {
        unsigned char b[4] = {};
        if (offset < 0 || source.readAt (b, 4, offset) != 4)
            return false;
        const auto big = ! isSize || bigEndian;
        value = big ? (std::uint32_t { b[0] } << 24 | std::uint32_t { b[1] } << 16 | std::uint32_t { b[2] } << 8 | b[3])
                    : (std::uint32_t { b[3] } << 24 | std::uint32_t { b[2] } << 16 | std::uint32_t { b[1] } << 8 | b[0]);
        return true;
    }

    AudioInput::Source& source;
    bool bigEndian;
    std::int64_t fileSize;
};

bool listChunksAreWhole (AudioInput::Source& source)
{
    unsigned char header[4] = {};
    if (source.readAt (header, 4, 0) != 4 || (std::memcmp (header, "RIFF", 4) != 0 && std::memcmp (header, "RIFX", 4) != 0))
        return true;
    ListWalk walk (source, std::memcmp (header, "RIFX", 4) == 0);
    return walk.chunksAreWhole() && walk.noListWrapsNearTheEnds();
}

// Bytes per sample of the encodings whose size is fixed; 0 for the compressed ones.
int bytesPerSample (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// libsndfile reads a WAV or AIFF file whose data chunk claims more than the file holds as far as
// it goes, and notes the sizes in its log ("data : 384000 (should be 38400)"): the header's
// promise, in bytes, or nothing when the file holds what it promises.
std::optional<std::int64_t> promisedDataBytes (SNDFILE* file)
{
    // The log quotes the file's own bytes (chunk names), which need not be text: it is read as
    // bytes, never as a JUCE string.
    char log[8192] = {};
    sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log) - 1);
    std::istringstream lines (log);
    for (std::string line; std::getline (lines, line);)
    {
        const auto start = line.find_first_not_of (" \t");
        if (start == std::string::npos || line.find ("(should be ") == std::string::npos)
            continue;
        for (const auto* chunk : { "data :", "SSND :" })
            if (line.compare (start, std::strlen (chunk), chunk) == 0)
                return std::strtoll (line.c_str() + start + std::strlen (chunk), nullptr, 10);
    }
    return std::nullopt;
}
} // namespace

AudioInput::AudioInput (std::unique_ptr<Source> from, const juce::String& shownName)
    : source (std::move (from)),
      name (shownName)
{
}

AudioInput::~AudioInput()
{
    if (file != nullptr)
        sf_close (handleOf (file));
}

juce::Result AudioInput::open (const juce::File& path, std::shared_ptr<AudioInput>& input)
{
    const auto shown = FileNames::shown (path);
    const auto fail = [&shown] (const juce::String& why)
    { return juce::Result::fail ("cannot read " + shown + ": " + why); };

    // Not blocking: a pipe without a writer is refused below instead of waited for.
    sys::Descriptor opened (sys::open (FileNames::native (path).c_str(), O_RDONLY | O_NONBLOCK));
    if (! opened.isOpen())
        return fail (systemError (errno));
    const auto descriptor = opened.get();
    auto source = std::make_unique<DescriptorSource> (std::move (opened));

    sys::Status info {};
    if (sys::status (descriptor, &info) != 0)
        return fail (systemError (errno));
    if (S_ISDIR (info.st_mode))
        return fail ("it is a directory");
    if (! S_ISREG (info.st_mode))
        return fail ("not a regular file");

    return openWatched (std::move (source), shown, headerTimeLimit (info.st_size), input);
}

double AudioInput::headerTimeLimit (std::int64_t fileSize)
{
    // Far beyond what any disk needs: ten seconds, and a second for every 16 MB.
    return 10.0 + static_cast<double> (std::max<std::int64_t> (fileSize, 0)) / (16.0 * 1024.0 * 1024.0);
}

namespace
{
std::atomic<bool> abandoned { false };
}

bool AudioInput::abandonedReading()
{
    return abandoned.load();
}

juce::Result AudioInput::openWatched (std::unique_ptr<Source> source, const juce::String& shownName, double timeLimit, std::shared_ptr<AudioInput>& input)
{
    // What the reading thread and this one share; whichever lets go last frees it, so that a
    // reading abandoned here keeps what it reads.
    struct Reading
    {
        std::shared_ptr<AudioInput> input;
        juce::Result result = juce::Result::ok();
        bool done = false;
        std::mutex mutex;
        std::condition_variable finished;
    };
    auto reading = std::make_shared<Reading>();
    reading->input.reset (new AudioInput (std::move (source), shownName));

    try
    {
        std::thread ([reading]
            {
                auto result = reading->input->openHeader();
                const std::lock_guard<std::mutex> lock (reading->mutex);
                reading->result = std::move (result);
                reading->done = true;
                reading->finished.notify_all();
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: read here, as the fuzzer does.
        input = reading->input;
        return input->openHeader();
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeLimit);
    std::unique_lock<std::mutex> lock (reading->mutex);
    while (! reading->done)
    {
        const auto outOfTime = std::chrono::steady_clock::now() >= deadline;
        if (Interruption::requested() || outOfTime)
        {
            abandoned = true;
            if (Interruption::requested())
                return Interruption::interrupted();
            return juce::Result::fail ("cannot read " + shownName + ": its header was not read within " + numberText (std::round (timeLimit * 10.0) / 10.0)
                                       + " s (a damaged header can send the reader round in circles)");
        }
        reading->finished.wait_for (lock, std::chrono::milliseconds (20));
    }
    input = reading->input;
    return reading->result;
}

juce::Result AudioInput::openDescriptor (int descriptor, const juce::String& shownName, std::shared_ptr<AudioInput>& input)
{
    input.reset (new AudioInput (std::make_unique<DescriptorSource> (descriptor), shownName));
    return input->openHeader();
}

juce::Result AudioInput::openMemory (const void* data, size_t size, const juce::String& shownName, std::shared_ptr<AudioInput>& input)
{
    input.reset (new AudioInput (std::make_unique<MemorySource> (data, size), shownName));
    return input->openHeader();
}

juce::Result AudioInput::openHeader()
{
    const auto fail = [this] (const juce::String& why)
    { return juce::Result::fail ("cannot read " + name + ": " + why); };
    const auto processFail = [this] (const juce::String& why)
    { return juce::Result::fail ("cannot process " + name + ": " + why); };

    SF_VIRTUAL_IO io {};
    io.get_filelen = sourceLength;
    io.seek = sourceSeek;
    io.read = sourceRead;
    io.tell = sourceTell;

    if (startsAs (*source, "RF64") || startsAs (*source, "BW64"))
        return fail ("an RF64 file (the kind of WAV file past 4 GB), which liftora-render does not read: convert it to WAV below 4 GB or to FLAC");
    if (! startsAsAcceptedFormat (*source))
        return fail ("not a WAV, FLAC or AIFF file");
    if (! listChunksAreWhole (*source))
        return fail ("not a readable WAV, FLAC or AIFF file (a LIST chunk is damaged or cut short)");

    SF_INFO info {};
    source->position = 0;
    file = sf_open_virtual (&io, SFM_READ, &info, source.get());
    if (file == nullptr)
    {
        const auto error = sf_error (nullptr);
        if (error == SF_ERR_UNRECOGNISED_FORMAT)
            return fail ("not a WAV, FLAC or AIFF file");
        return fail ("not a readable WAV, FLAC or AIFF file (" + reasonText (sf_error_number (error)) + ")");
    }
    if (! isAcceptedContainer (info.format))
        return fail ("not a WAV, FLAC or AIFF file");

    if (! Rules::channels.accepts (info.channels))
        return processFail (juce::String (info.channels) + " channels (mono or stereo only)");
    if (! Rules::sampleRate.accepts (info.samplerate))
        return processFail ("sample rate " + juce::String (info.samplerate) + " Hz is outside " + Rules::sampleRate.span());
    // A FLAC stream may leave its length out; the renderer must know it before the first sample.
    if (info.frames == SF_COUNT_MAX)
        return processFail ("its header does not say how long it is");
    if (info.frames < 1)
        return processFail ("it holds no audio");

    if (const auto promised = promisedDataBytes (handleOf (file)))
    {
        const auto aiff = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;
        const auto frameBytes = static_cast<std::int64_t> (bytesPerSample (info.format)) * info.channels;
        // An AIFF sound data chunk starts with 8 bytes of offset and block size.
        const auto promisedBytes = *promised - (aiff ? 8 : 0);
        const auto promisedSamples = frameBytes > 0 ? std::max<std::int64_t> (0, promisedBytes) / frameBytes : 0;
        const auto held = juce::String (static_cast<juce::int64> (info.frames));
        // A chunk that claims less than follows it (0 bytes, say) is a damaged header, not a cut file.
        if (frameBytes > 0 && promisedSamples < info.frames)
            return processFail ("its header promises " + (promisedSamples == 0 ? juce::String ("no samples") : juce::String (promisedSamples) + " samples")
                                + " but the file holds " + held + " (is its header damaged?)");
        if (frameBytes > 0)
            return processFail ("its header promises " + juce::String (promisedSamples) + " samples but the file holds " + held + " (is it cut short?)");
        return processFail ("its header promises more audio than the file holds (is it cut short?)");
    }

    channels = info.channels;
    rate = static_cast<double> (info.samplerate);
    length = static_cast<juce::int64> (info.frames);
    position = 0;
    return juce::Result::ok();
}

juce::Result AudioInput::rewind()
{
    if (position == 0)
        return juce::Result::ok();
    if (sf_seek (handleOf (file), 0, SEEK_SET) != 0)
        return juce::Result::fail ("cannot read " + name + " again from its start (" + reasonText (sf_strerror (handleOf (file))) + ")");
    position = 0;
    return juce::Result::ok();
}

juce::Result AudioInput::read (juce::AudioBuffer<float>& block, int numSamples)
{
    jassert (block.getNumChannels() >= channels && block.getNumSamples() >= numSamples);
    const auto wanted = static_cast<size_t> (numSamples) * static_cast<size_t> (channels);
    if (interleaved.size() < wanted)
        interleaved.resize (wanted);

    const auto got = numSamples > 0 ? sf_readf_float (handleOf (file), interleaved.data(), numSamples) : 0;
    if (got < numSamples)
    {
        if (const auto error = sf_error (handleOf (file)); error != SF_ERR_NO_ERROR)
            return juce::Result::fail ("cannot read " + name + ": damaged or cut short at sample " + juce::String (position + got) + " of " + juce::String (length)
                                       + " (" + reasonText (sf_strerror (handleOf (file))) + ")");
        return juce::Result::fail ("cannot process " + name + ": it ends after " + juce::String (position + got) + " of the "
                                   + juce::String (length) + " samples its header promises (is it cut short?)");
    }

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* samples = block.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto sample = interleaved[static_cast<size_t> (i) * static_cast<size_t> (channels) + static_cast<size_t> (channel)];
            if (! std::isfinite (sample))
                return juce::Result::fail ("cannot process " + name + ": sample " + juce::String (position + i) + " of channel " + juce::String (channel + 1)
                                           + " is " + (std::isnan (sample) ? "not a number (NaN)" : "infinite")
                                           + "; audio files hold finite samples only");
            samples[i] = sample;
        }
    }
    position += numSamples;
    return juce::Result::ok();
}
