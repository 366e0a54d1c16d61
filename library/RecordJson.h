#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

/** Reading and writing rules for the members of the library's JSON files. Every reader raises the
    JSON library's own errors, unchanged: callers and tests rely on their texts. */
namespace vesk::library::recordjson
{
using nlohmann::json;

/** Throws the JSON library's "cannot use value() with ..." type_error unless `value` is an object. */
const json& requireObject (const json& value);

std::string readString (const json& object, const char* key, const std::string& fallback = {});
/** Absent or null gives "", any other value must be a string. */
std::string readOptionalString (const json& object, const char* key);
bool readBool (const json& object, const char* key, bool fallback);
/** Any number, clamped into the float range so that no infinity comes out; a boolean gives 0 or 1. */
float readFloat (const json& object, const char* key, float fallback);
/** Any number, cut to a whole number and clamped into the int range (never cast out of range);
    a boolean gives 0 or 1. */
int readInt (const json& object, const char* key, int fallback);
std::vector<std::string> readStringList (const json& object, const char* key);

/** The whole-number rules of readInt for each form a parsed number takes. */
int clampedInt (double number, int fallbackForNan);
int clampedInt (std::int64_t number);
int clampedInt (std::uint64_t number);

/** Empty text as null, as the writers do for references. */
json stringOrNull (const std::string& text);
/** A float widened to double; an infinity is clamped and NaN replaced by `fallback`, because
    neither would read back as a number. */
json finiteNumber (float value, float fallback);
json stringArray (const std::vector<std::string>& strings);
} // namespace vesk::library::recordjson
