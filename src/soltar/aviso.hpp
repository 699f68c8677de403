#pragma once

// A native notice about a drop batch, kept under the batch's token. Nothing on this platform
// shows native notices, so the list only ever loses entries; the id is all that is consulted.

#include <string>

namespace tirk::soltar {

struct Aviso {
    std::string id;
};

}  // namespace tirk::soltar
