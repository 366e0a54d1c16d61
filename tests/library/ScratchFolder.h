#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include <unistd.h>

/** A fresh empty folder per test, removed afterwards. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "vesk-" + std::to_string (::getpid()) + "-" + test->test_suite_name() + "-" + test->name();
        for (auto& c : name)
            if (c == '/')
                c = '_';
        path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all (path);
        std::filesystem::create_directories (path);
    }

    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::filesystem::path operator/ (const std::string& name) const { return path / name; }

    std::filesystem::path path;
};

inline std::string readWholeFile (const std::filesystem::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

inline void writeWholeFile (const std::filesystem::path& file, const std::string& text)
{
    std::ofstream (file, std::ios::binary) << text;
}

/** Writes the file and any folders missing above it; gives the path back for use in place. */
inline std::filesystem::path putFile (const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories (file.parent_path());
    writeWholeFile (file, text);
    return file;
}

/** The message of what the action throws, or "" when it throws nothing. */
inline std::string errorOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}
