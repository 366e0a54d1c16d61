#include "library/JsonFileAccess.h"

#include "core/FileIo.h"
#include "library/JsonStreamReader.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::library
{
namespace
{
/** Closes a descriptor however the reading ends. */
struct Descriptor
{
    explicit Descriptor (int opened) : value (opened) {}
    ~Descriptor()
    {
        if (value >= 0)
            ::close (value);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int value;
};

/** A descriptor open for reading on a regular file, or none (below zero). On Linux a folder opens
    and a FIFO blocks the open, so anything else is closed again at once, and the open does not
    wait. Opening first and asking the descriptor spares a second look-up of the path: an index
    build opens a hundred thousand files. */
int openRegularFile (const std::filesystem::path& file, struct ::stat& status)
{
    const int descriptor = ::open (file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        return -1;
    }
    return descriptor;
}

/** The bytes of a regular file, or nothing when there is none to read. An index build reads many
    thousands of small files, so this takes few calls: the type check gives the size, one read
    normally fetches it all and the next one finds the end (a file that grows meanwhile is still
    read to its end). Parsing the text from memory sees the same bytes as parsing from a stream,
    with the same results and error texts, at a fraction of the cost. */
std::optional<std::string> regularFileText (const std::filesystem::path& file)
{
    struct ::stat status {};
    const Descriptor descriptor (openRegularFile (file, status));
    if (descriptor.value < 0)
        return std::nullopt;

    // One byte more than the size, so that the buffer need not grow just to find the end.
    std::string text (static_cast<std::size_t> (status.st_size) + 1, '\0');
    std::size_t length = 0;
    for (;;)
    {
        if (length == text.size())
            text.resize (text.size() * 2);

        const auto got = ::read (descriptor.value, text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the end, or a read error: the text read so far then fails to parse
        length += static_cast<std::size_t> (got);
    }

    text.resize (length);
    return text;
}

std::optional<std::ifstream> openRegularStream (const std::filesystem::path& file)
{
    // On Linux a folder opens as a stream and a FIFO blocks the open, so only a regular file is read.
    if (! vesk::core::isRegularFile (file))
        return std::nullopt;

    std::ifstream stream (file);
    if (! stream)
        return std::nullopt;
    return stream;
}

/** Takes a JSON text and keeps nothing of it; the first fault throws the exception the parser made
    for it, as the document builder behind stream extraction does. */
struct ErrorRaisingSax
{
    using Json = nlohmann::json;

    bool null() { return true; }
    bool boolean (bool) { return true; }
    bool number_integer (Json::number_integer_t) { return true; }
    bool number_unsigned (Json::number_unsigned_t) { return true; }
    bool number_float (Json::number_float_t, const Json::string_t&) { return true; }
    bool string (Json::string_t&) { return true; }
    bool binary (Json::binary_t&) { return true; }
    bool start_object (std::size_t) { return true; }
    bool key (Json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array (std::size_t) { return true; }
    bool end_array() { return true; }

    template <typename Exception>
    bool parse_error (std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }
};

/** The stream reader finds where a text goes wrong, not how the JSON library words it: the
    library reads the file once more for the error it has always raised. */
[[noreturn]] void raiseParseError (const std::filesystem::path& file, std::size_t offset)
{
    if (auto stream = openRegularStream (file))
    {
        ErrorRaisingSax sax;
        nlohmann::json::sax_parse (*stream, &sax, nlohmann::json::input_format_t::json, false);
    }

    // Only a file changed in the meantime gets here.
    throw nlohmann::json::parse_error::create (101, offset, "syntax error while reading " + file.u8string(), nullptr);
}
} // namespace

std::optional<nlohmann::json> readJsonValue (const std::filesystem::path& file)
{
    auto stream = openRegularStream (file);
    if (! stream)
        return std::nullopt;

    nlohmann::json value;
    *stream >> value;
    return value;
}

bool streamJsonValue (const std::filesystem::path& file, const std::function<void (JsonStreamReader&)>& read)
{
    struct ::stat status {};
    const Descriptor descriptor (openRegularFile (file, status));
    if (descriptor.value < 0)
        return false;

    try
    {
        JsonStreamReader reader (descriptor.value);
        read (reader);
    }
    catch (const JsonStreamReader::Malformed& malformed)
    {
        raiseParseError (file, malformed.offset);
    }
    return true;
}

std::optional<nlohmann::json> readWholeJsonFile (const std::filesystem::path& file)
{
    auto text = regularFileText (file);
    if (! text)
        return std::nullopt;
    return nlohmann::json::parse (*text);
}

bool writeJsonValue (const std::filesystem::path& file, const nlohmann::json& value)
{
    // The whole text is made before the file is touched, so a dump error leaves the old file whole.
    const auto text = vesk::core::jsonFileText (value);

    try
    {
        vesk::core::writeFileAtomically (file, text);
        return true;
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
}
} // namespace vesk::library
