#pragma once

// The user's preferred UI languages, behind an interface that a test can replace.

#include <string>
#include <vector>

#include "comun/entorno.hpp"

namespace tirk::plataforma {

class Idiomas {
  public:
    virtual ~Idiomas() = default;
    // Language names, most preferred first ("pt-BR", "de_DE", "en"); empty when the
    // system cannot tell. No entry is empty.
    virtual std::vector<std::string> preferidos() const = 0;
};

// Linux: the entries of LANGUAGE (split at ":"), else the first set one of LC_ALL,
// LC_MESSAGES and LANG; each without its ".codeset" and "@modifier", so "pt_BR.UTF-8"
// is "pt_BR" and "C.UTF-8" is "C". The environment is read again on every call.
class IdiomasDeEntorno final : public Idiomas {
  public:
    explicit IdiomasDeEntorno(Entorno entorno = entorno_del_proceso());
    std::vector<std::string> preferidos() const override;

  private:
    Entorno entorno_;
};

// A fixed list, for tests and for back ends that learn the list elsewhere.
class IdiomasFijos final : public Idiomas {
  public:
    explicit IdiomasFijos(std::vector<std::string> lista) : lista_(std::move(lista)) {}
    std::vector<std::string> preferidos() const override { return lista_; }

  private:
    std::vector<std::string> lista_;
};

// The installed implementation; the system's own until poner_idiomas installs another.
const Idiomas& idiomas();
// Installs `nuevos` for the whole process (nullptr puts the system's back) and answers
// the one installed before. The caller keeps `nuevos` alive while it is installed.
const Idiomas* poner_idiomas(const Idiomas* nuevos);

}  // namespace tirk::plataforma
