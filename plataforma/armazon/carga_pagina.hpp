#pragma once

// The argument text of a page's call, as every bridge reads it (invocacion.cpp).

#include <string_view>

#include "plataforma/armazon/invocacion.hpp"

namespace tirk::armazon {

// A JSON value, or marcas::kCuerpo and the raw body as {"b": base64}. A key given twice in one
// object counts with its last occurrence, anywhere in the text. Refused with "invalid IPC
// message". The call's headers are not in this text: the bridge carries them beside it.
[[nodiscard]] Res<Carga> leer_carga(std::string_view texto);

}  // namespace tirk::armazon
