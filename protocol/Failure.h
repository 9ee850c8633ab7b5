#pragma once
// The one base of every failure the program raises. Its message is what the
// application's standard error report shows.

#include <exception>
#include <string>

namespace tirv {

class Failure : public std::exception {
public:
    explicit Failure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace tirv
