#include "library/JsonFileAccess.h"

#include "core/FileIo.h"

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

/** The bytes of a regular file, or nothing when there is none to read. An index build reads many
    thousands of small files, so this takes few calls: the type check gives the size, one read
    normally fetches it all and the next one finds the end (a file that grows meanwhile is still
    read to its end). Parsing the text from memory sees the same bytes as parsing from a stream,
    with the same results and error texts, at a fraction of the cost. */
std::optional<std::string> regularFileText (const std::filesystem::path& file)
{
    // On Linux a folder opens and a FIFO blocks the open, so only a regular file is opened.
    struct ::stat status {};
    if (::stat (file.c_str(), &status) != 0 || ! S_ISREG (status.st_mode))
        return std::nullopt;

    const Descriptor descriptor (::open (file.c_str(), O_RDONLY | O_CLOEXEC));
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

std::optional<std::ifstream> openRegularFile (const std::filesystem::path& file)
{
    // On Linux a folder opens as a stream and a FIFO blocks the open, so only a regular file is read.
    if (! vesk::core::isRegularFile (file))
        return std::nullopt;

    std::ifstream stream (file);
    if (! stream)
        return std::nullopt;
    return stream;
}
} // namespace

std::optional<nlohmann::json> readJsonValue (const std::filesystem::path& file)
{
    auto stream = openRegularFile (file);
    if (! stream)
        return std::nullopt;

    nlohmann::json value;
    *stream >> value;
    return value;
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
