#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::library
{
/** Writes JSON file text value by value, byte for byte what nlohmann::json's dump with an indent
    of two spaces and a final line break writes for the same document, without making the
    document. The caller gives each object's members in byte order of their keys, the order in
    which nlohmann::json keeps them. The text goes to `writePiece` a piece at a time as it is
    made, so that a file of any size takes little memory. */
class JsonTextWriter
{
public:
    explicit JsonTextWriter (std::function<void (std::string_view)> writePiece);
    ~JsonTextWriter();

    JsonTextWriter (const JsonTextWriter&) = delete;
    JsonTextWriter& operator= (const JsonTextWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    /** The name of the object member whose value comes next. */
    void key (std::string_view name);

    /** A string as the dump writes it: raw UTF-8, escapes only for the quote, the backslash and
        control characters. Text that is not valid UTF-8 throws the nlohmann::json::type_error
        the dump throws for it. */
    void writeString (std::string_view text);
    void writeBool (bool value);
    void writeInt (int value);

    /** Ends the text with its line break and hands over the rest of it. */
    void finish();

private:
    void beginValue();
    void openContainer (char opening);
    void closeContainer (char closing);
    void breakLine();
    void putString (std::string_view value);
    void putEscape (unsigned char c);
    void put (char c);
    void put (const char* bytes, std::size_t count);
    void makeRoom (std::size_t count);
    void handOver();

    std::function<void (std::string_view)> writePiece;
    std::unique_ptr<char[]> buffer; ///< text made and not yet handed over, up to `cursor`
    char* cursor;
    char* limit;
    std::vector<char> containerHasValues; ///< one flag per open container, innermost last
    bool memberValueNext = false;
};
} // namespace vesk::library
