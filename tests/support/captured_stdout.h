// What the code under test writes to std::cout while it exists.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace keldo::test
{

class Captured_stdout
{
  public:
    Captured_stdout() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    ~Captured_stdout() { std::cout.rdbuf(previous_); }
    Captured_stdout(const Captured_stdout&) = delete;
    Captured_stdout& operator=(const Captured_stdout&) = delete;

    // What was written since the last take.
    std::string take()
    {
        std::string text = captured_.str();
        captured_.str({});
        return text;
    }

  private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};

} // namespace keldo::test
