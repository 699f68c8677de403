#pragma once

// Whether the web-view runtime is installed, and its version.

#include <optional>
#include <string>

namespace tirk::sistema {

class SondaWebview {
  public:
    virtual ~SondaWebview() = default;
    // None when no runtime is installed.
    [[nodiscard]] virtual std::optional<std::string> version() const = 0;
};

class SondaWebviewFija final : public SondaWebview {
  public:
    explicit SondaWebviewFija(std::optional<std::string> version) : version_(std::move(version)) {}
    [[nodiscard]] std::optional<std::string> version() const override { return version_; }

  private:
    std::optional<std::string> version_;
};

}  // namespace tirk::sistema
