// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioInput.h"

#include "FileNames.h"
#include "Rules.h"
#include "SystemCalls.h"
#include "Text.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

struct AudioInput::Source
{
    virtual ~Source() = default;
    virtual std::int64_t size() = 0;
    virtual std::int64_t readAt (void* buffer, std::int64_t count, std::int64_t offset) = 0;

    std::int64_t position = 0; // where libsndfile reads next
};

namespace
{
class DescriptorSource final : public AudioInput::Source
{
public:
    DescriptorSource (int fileDescriptor, bool ownsDescriptor)
        : descriptor (fileDescriptor),
          owned (ownsDescriptor)
    {
    }

    ~DescriptorSource() override
    {
        if (owned)
            sys::close (descriptor);
    }

    DescriptorSource (const DescriptorSource&) = delete;
    DescriptorSource& operator= (const DescriptorSource&) = delete;

    std::int64_t size() override { return sys::sizeOf (descriptor); }
    std::int64_t readAt (void* buffer, std::int64_t count, std::int64_t offset) override { return sys::readAt (descriptor, buffer, count, offset); }

private:
    int descriptor;
    bool owned;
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

// libsndfile walks the parts of a WAV file's LIST chunks (its tags, its cue labels) by their sizes
// and, given a part larger than its list or a list that runs past the end of the file, walks round
// in circles: such a list is damaged or cut short whatever reads it. The chunks are walked here by
// their sizes first, a bounded number of them.
bool listChunksAreWhole (AudioInput::Source& source)
{
    unsigned char header[12] = {};
    if (source.readAt (header, 12, 0) != 12)
        return true; // too short to hold a list; libsndfile refuses it
    const bool bigEndian = std::memcmp (header, "RIFX", 4) == 0;
    const auto sizeAt = [bigEndian] (const unsigned char* bytes) -> std::int64_t
    {
        return bigEndian ? (std::int64_t { bytes[0] } << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3])
                         : (std::int64_t { bytes[3] } << 24 | bytes[2] << 16 | bytes[1] << 8 | bytes[0]);
    };
    constexpr int mostChunks = 1 << 16; // far more than any real file has, lists' parts included
    const auto fileSize = source.size();
    int chunks = 0;
    for (std::int64_t chunk = 12; chunk + 8 <= fileSize; ++chunks)
    {
        if (chunks > mostChunks)
            return false;
        if (source.readAt (header, 8, chunk) != 8)
            return true; // the end of what can be read; libsndfile judges the rest
        const auto size = sizeAt (header + 4);
        if (std::memcmp (header, "LIST", 4) == 0)
        {
            const auto listEnd = chunk + 8 + size;
            if (listEnd > fileSize)
                return false;
            for (auto part = chunk + 12; part + 8 <= listEnd; ++chunks)
            {
                if (chunks > mostChunks)
                    return false;
                if (source.readAt (header, 8, part) != 8)
                    return true;
                const auto partSize = sizeAt (header + 4);
                if (part + 8 + partSize > listEnd)
                    return false;
                part += 8 + partSize + (partSize & 1);
            }
        }
        chunk += 8 + size + (size & 1);
    }
    return true;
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
    const auto descriptor = sys::open (FileNames::native (path).c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0)
        return fail (systemError (errno));
    auto source = std::make_unique<DescriptorSource> (descriptor, true);

    sys::Status info {};
    if (sys::status (descriptor, &info) != 0)
        return fail (systemError (errno));
    if (S_ISDIR (info.st_mode))
        return fail ("it is a directory");
    if (! S_ISREG (info.st_mode))
        return fail ("not a regular file");

    input.reset (new AudioInput (std::move (source), shown));
    return input->openHeader();
}

juce::Result AudioInput::openDescriptor (int descriptor, const juce::String& shownName, std::shared_ptr<AudioInput>& input)
{
    input.reset (new AudioInput (std::make_unique<DescriptorSource> (descriptor, false), shownName));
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
        if (frameBytes > 0)
            return processFail ("its header promises " + juce::String (promisedBytes / frameBytes) + " samples but the file holds "
                                + juce::String (static_cast<juce::int64> (info.frames)) + " (is it cut short?)");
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
