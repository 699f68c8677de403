// The local-origin server over the embedded assets.

#include "plataforma/armazon/recursos.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>

#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"

namespace tirk::armazon {
namespace {

// Compresses small pages and media with Brotli into an in-memory table, then asks the local-origin
// server for paths and checks the key, the content type and the body it answers. The table only
// hands out compressed bytes by exact key; cleaning the path, falling back to another page,
// decompressing and choosing the type happen behind the `servir` it inherits. The last case puts
// the same table behind an application and asks through the headless engine.
std::vector<std::uint8_t> comprimir(std::string_view plano) {
    std::vector<std::uint8_t> salida(BrotliEncoderMaxCompressedSize(plano.size()) + 16);
    // Goes in as the room available and comes back as the bytes written, so the buffer must be cut
    // to it afterwards; otherwise trailing zeros would become part of the stream.
    std::size_t tamano = salida.size();
    const bool ok = BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_GENERIC, plano.size(),
        reinterpret_cast<const std::uint8_t*>(plano.data()), &tamano, salida.data());
    EXPECT_TRUE(ok);
    salida.resize(tamano);
    return salida;
}

class Tabla final : public FuenteRecursos {
  public:
    explicit Tabla(std::map<std::string, std::string> planos) {
        for (auto& [clave, plano] : planos) comprimidos_[clave] = comprimir(plano);
    }
    // Keeps the key but leaves only three bytes of its stream, so the lookup succeeds and
    // decompression fails. The key must already be in the table: `operator[]` would add an unknown
    // one with three zero bytes.
    void danar(const std::string& clave) { comprimidos_[clave].resize(3); }
    // The span points into the map's own vector, so it holds only while the table lives and the
    // entry is not resized.
    std::optional<std::span<const std::uint8_t>> buscar(std::string_view clave) const override {
        auto it = comprimidos_.find(std::string(clave));
        if (it == comprimidos_.end()) return std::nullopt;
        return std::span<const std::uint8_t>(it->second);
    }

  private:
    std::map<std::string, std::vector<std::uint8_t>> comprimidos_;
};

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";
const std::string kWebp = "RIFF\x10\x00\x00\x00WEBPVP8L";
const std::string kWebm = "\x1a\x45\xdf\xa3resto";

Tabla tabla() {
    return Tabla({{"/index.html", "<!DOCTYPE html><title>inicio</title>"},
                  {"/llamada.html", "<!doctype html><title>llamada</title>"},
                  {"/carga/estado.js", "export const x = 1;"},
                  {"/carga/giro.json", "{}"},
                  {"/carga/giro.webm", kWebm},
                  {"/carga/giro-primero.png", kPng},
                  {"/carga/giro-final.webp", kWebp},
                  {"/con espacio.js", "1"}});
}

TEST(ServidorLocal, ClavesYRespaldos) {
    // Keys match with case, after the query and fragment are cut and percent escapes decoded:
    // `%65stado.js` becomes `estado.js`. A path without its extension finds the `.html` page, with
    // or without a final slash, and whatever matches nothing gets the index page instead of an
    // error.
    const Tabla t = tabla();
    struct Caso {
        const char* ruta;
        const char* clave;
        const char* tipo;
    } casos[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/llamada.html?llamada=1&nombre=Ana", "/llamada.html", "text/html"},
        {"/llamada", "/llamada.html", "text/html"},
        {"/llamada/", "/llamada.html", "text/html"},
        {"/carga", "/index.html", "text/html"},
        {"/no/existe.js", "/index.html", "text/html"},
        {"/carga/estado.js#x", "/carga/estado.js", "text/javascript"},
        {"/carga/%65stado.js", "/carga/estado.js", "text/javascript"},
        {"/con%20espacio.js", "/con espacio.js", "text/javascript"},
        {"/carga/giro.json", "/carga/giro.json", "application/json"},
        {"/carga/giro.webm", "/carga/giro.webm", "video/webm"},
        {"/carga/giro-primero.png", "/carga/giro-primero.png", "image/png"},
        {"/carga/giro-final.webp", "/carga/giro-final.webp", "image/webp"},
        {"/CARGA/ESTADO.JS", "/index.html", "text/html"},
    };
    for (const auto& c : casos) {
        auto r = t.servir(c.ruta);
        ASSERT_TRUE(r) << c.ruta;
        EXPECT_EQ(r->clave, c.clave) << c.ruta;
        EXPECT_EQ(r->tipo, c.tipo) << c.ruta;
    }
    auto png = t.servir("/carga/giro-primero.png");
    EXPECT_EQ(std::string(png->cuerpo.begin(), png->cuerpo.end()), kPng);
}

TEST(ServidorLocal, ElTipoSaleDelContenidoAntesQueDelNombre) {
    auto b = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(tipo_de_contenido("/x.js", b(kPng)), "image/png");
    // The literal is split because `f` is a hex digit and would otherwise join the `\x18` escape.
    // The explicit length of 12 (4 + 8) keeps the leading NULs, at which a plain C string would
    // end.
    EXPECT_EQ(tipo_de_contenido("/x.mp4", b(std::string("\0\0\0\x18"
                                                        "ftypisom",
                                                        12))),
              "video/mp4");
    EXPECT_EQ(tipo_de_contenido("/x.bin", b("  <html>")), "text/html");
    EXPECT_EQ(tipo_de_contenido("/x.mjs", b("1")), "text/javascript");
    // These bytes carry no known signature, so the extension decides.
    EXPECT_EQ(tipo_de_contenido("/x.mp4", b("nada")), "video/mp4");
}

TEST(ServidorLocal, UnFlujoDanadoOSinIndiceEsUnError) {
    Tabla t = tabla();
    t.danar("/carga/estado.js");
    // A key that exists but cannot be decompressed is an error; it does not fall back to the index
    // page as an unknown path does.
    EXPECT_FALSE(t.servir("/carga/estado.js"));
    Tabla vacia({});
    EXPECT_FALSE(vacia.servir("/"));
}

TEST(ServidorLocal, LaAppSirveSuTablaAlMotor) {
    auto motor = std::make_shared<memoria::Motor>();
    Contexto ctx;
    ctx.recursos = std::make_shared<Tabla>(tabla());
    auto app = Constructor().construir(std::move(ctx), motor);
    ASSERT_TRUE(app);
    auto r = motor->pedir_local("/llamada");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->clave, "/llamada.html");
}

}  // namespace
}  // namespace tirk::armazon
