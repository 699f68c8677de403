#pragma once

// A handle on the application that does not keep it alive. Handlers that the application
// itself stores (a window's navigation filter, a plug-in's listener) hold one of these, so that
// the application and its handlers never keep each other alive.

#include <memory>
#include <optional>

#include "plataforma/armazon/app.hpp"

namespace tirk {

class AppDebil {
  public:
    explicit AppDebil(const armazon::App& app) : nucleo_(app.nucleo()) {}
    // The application while it lives.
    [[nodiscard]] std::optional<armazon::App> fuerte() const {
        if (auto n = nucleo_.lock()) return armazon::App(std::move(n));
        return std::nullopt;
    }

  private:
    std::weak_ptr<armazon::detalle::Nucleo> nucleo_;
};

}  // namespace tirk
