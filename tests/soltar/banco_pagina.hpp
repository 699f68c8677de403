#pragma once

// The drop store started and every drop command registered, with the windows that call them.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"
#include "contrato/etiquetas.hpp"
#include "soltar/soltar.hpp"
#include "tests/soltar/banco.hpp"

namespace tirk::soltar::prueba {

class BancoPagina : public BancoSoltar {
  protected:
    void SetUp() override {
        BancoSoltar::SetUp();
        for (auto v :
             {etiqueta::kPrincipal, etiqueta::kPanel, etiqueta::kSecundaria, etiqueta::kSala}) {
            ventana(std::string(v));
        }
        iniciar_soltar(*app);
        // These commands never reach the panel: it has no row, and opening it does nothing.
        ServiciosSoltar s;
        s.destino_en_panel = [](const armazon::App&, std::string_view) { return false; };
        s.abrir_panel_con_archivos = [](const armazon::App&, const std::string&,
                                        std::vector<std::string>, std::optional<std::string>) {};
        ASSERT_TRUE(registrar_comandos_soltar(*app, std::move(s)));
    }
};

// A record with one key set, or taken out.
inline json::Valor con(json::Valor base, const std::string& clave, json::Valor valor) {
    base[clave] = std::move(valor);
    return base;
}
inline json::Valor sin(json::Valor base, const std::string& clave) {
    base.erase(clave);
    return base;
}

inline std::string mayusculas(std::string_view texto) {
    std::string r(texto);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace tirk::soltar::prueba
