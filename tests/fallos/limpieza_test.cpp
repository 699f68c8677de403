#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"

namespace tirk {
namespace {

struct Caso {
    std::string_view entrada;
    std::string_view esperado;
};

// One line through the folder rule and the word rules.
constexpr Caso kLineas[] = {
    // Account names in user folders, whatever they hold up to the separator.
    {R"(C:\Users\Ana María\AppData\x)", R"(C:\Users\[usuario]\AppData\x)"},
    {"C:/Users/ana/x", "C:/Users/[usuario]/x"},
    {"/Users/Shared/Users/ana", "/Users/Shared/Users/[usuario]"},
    {R"(c:\users\bob\f.txt)", R"(c:\users\[usuario]\f.txt)"},
    {"/home/ana/proyecto/tirk(+0x12) [0x55]", "/home/[usuario]/proyecto/tirk(+0x12) [0x55]"},
    {"/var/home/ana", "/var/home/[usuario]"},
    {"de /home/ana/a a /Users/bob/b", "de /home/[usuario]/a a /Users/[usuario]/b"},
    {R"(C:\Users\ana\x y C:\Users\bob\y)", R"(C:\Users\[usuario]\x y C:\Users\[usuario]\y)"},
    // Left as they are: a marker at the end, a marker and empty components only, and what was
    // already scrubbed.
    {"/Users/", "/Users/"},
    {"/home/[usuario]/x", "/home/[usuario]/x"},
    {"/home//", "/home//"},
    // Empty and "." components are passed over; Windows names in any letter case and on any
    // drive; the escaped spellings of JSON and of addresses.
    {"/home//ana/x", "/home//[usuario]/x"},
    {"/home/./ana/x", "/home/./[usuario]/x"},
    {R"(C:\users\ana)", R"(C:\users\[usuario])"},
    {R"(D:\Users\ana)", R"(D:\Users\[usuario])"},
    {R"(c:/USERS/ana/x)", R"(c:/USERS/[usuario]/x)"},
    {R"("C:\\Users\\ana\\x")", R"("C:\\Users\\[usuario]\\x")"},
    {R"("\/home\/ana\/x")", R"("\/home\/[usuario]\/x")"},
    {"ruta=%2Fhome%2Fana%2Fx", "ruta=%2Fhome%2F[usuario]%2Fx"},
    {"ruta=%2fUsers%2fana", "ruta=%2fUsers%2f[usuario]"},
    // The user's own home and account name, wherever they stand, but not inside other names.
    {"/srv/cuentas/marta/x y marta.", "/srv/cuentas/[usuario]/x y [usuario]."},
    {"/srv/cuentas/martas amarta", "/srv/cuentas/martas amarta"},
    // Words.
    {"escribe a ana@ejemplo.com ya", "escribe a [correo] ya"},
    {"(ana@ejemplo.com),", "[correo]"},
    {"a@b sin punto", "a@b sin punto"},
    // No domain after the at sign: no mailbox.
    {"punto.antes@", "punto.antes@"},
    {"trkp_", "trkp_"},
    {"trkp_x", "[token]"},
    {"trk__abcdef", "[token]"},
    {"trkpx_abc", "trkpx_abc"},
    {"clave trku_9f8e7d final", "clave [token] final"},
    // A token wherever it starts, in any letter case.
    {"token=trkp_abcdef", "token=[token]"},
    {R"("trkp_abcdef",)", R"("[token]",)"},
    {"(trkp_abcdef)", "([token])"},
    {"\ttrkp_abcdef", "\t[token]"},
    {"TRKP_abcdef Trkp_abcdef", "[token] [token]"},
    {"xtrkp_abcdef a1trkp_abcdef", "x[token] a1[token]"},
    // Addresses: query and fragment values, keys kept.
    {"https://x.example/a?access_token=eyJabc.def&sig=123",
     "https://x.example/a?access_token=[token]&sig=[token]"},
    {"https://h.example/cb#access_token=abc&expires=3600",
     "https://h.example/cb#access_token=[token]&expires=[token]"},
    {"/ruta?x=1&y= ¿qué? a=b https://h.example/p#seccion",
     "/ruta?x=[token]&y= ¿qué? a=b https://h.example/p#seccion"},
    // "%40" is an at sign.
    {"login_hint=ana%40example.com", "[correo]"},
    {"  dos  espacios  ", "  dos  espacios  "},
    {"", ""},
    {"Authorization: Bearer abc.def y más", "Authorization: Bearer [token]"},
    {"bearer abc", "bearer [token]"},
    {"xBearer abc", "xBearer [token]"},
    // After "Authorization", the three schemes in any letter case and after any white space.
    {"Authorization: Basic dXNlcjpwYXNz y más", "Authorization: Basic [token]"},
    {"authorization: bearer abc", "authorization: bearer [token]"},
    {"AUTHORIZATION=Token\tabc", "AUTHORIZATION=Token\t[token]"},
    {"Authorization: bearer\xC2\xA0"
     "abc",
     "Authorization: bearer\xC2\xA0"
     "[token]"},
    {"Authorization%3A%20Bearer%20abc.def", "Authorization%3A%20Bearer%20[token]"},
    {"Authorization failed", "Authorization failed"},
    // Both rules in one line: the folder first, so a folder name with a dot and an at sign
    // still becomes "[usuario]" and the line keeps its shape.
    {"/home/a@b.c/x", "/home/[usuario]/x"},
    // Tokens in an address's path (document, meeting and reset links), in its fragment and
    // in its path parameters; words and numbers of a path stay.
    {"https://docs.example/d/1AbCdEfGhIjKlMnOpQrStUv/edit", "https://docs.example/d/[token]/edit"},
    {"https://meet.example/j/8f3Kq9ZxYw2LmN4P?pwd=x", "https://meet.example/j/[token]?pwd=[token]"},
    {"https://app.example/reset/a1b2c3d4e5f6g7h8i9j0", "https://app.example/reset/[token]"},
    {"https://app.example/cb#Zx9Yw8Vu7Ts6Rq5Po4", "https://app.example/cb#[token]"},
    {"https://app.example/a;jsessionid=0123456789ABCDEF",
     "https://app.example/a;jsessionid=[token]"},
    {"https://app.example/2024/informe-anual-de-ventas/v2",
     "https://app.example/2024/informe-anual-de-ventas/v2"},
    {"/usr/lib/x86_64-linux-gnu/libfoo.so.1", "/usr/lib/x86_64-linux-gnu/libfoo.so.1"},
    // JWT-shaped words, anywhere.
    {"sesion eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJh fin", "sesion [token] fin"},
    {"id=eyJhbGciOiJub25lIn0.eyJhIjoxfQ.", "id=[token]"},
    {"eyJ sin puntos", "eyJ sin puntos"},
    // Headers whose value is a credential, in any letter case.
    {"Cookie: sid=abc; theme=dark", "Cookie: [token]"},
    {"set-cookie: sid=abc; HttpOnly", "set-cookie: [token]"},
    {"X-Auth-Token: 9f8e7d6c", "X-Auth-Token: [token]"},
    {"x-api-key:abc123", "x-api-key:[token]"},
    // JSON keys naming a token, a secret or a password, in any letter case.
    {R"({"access_token":"abc","user":"u"})", R"({"access_token":"[token]","user":"u"})"},
    {R"({"clientSecret": "s3cr3t", "n": 1})", R"({"clientSecret": "[token]", "n": 1})"},
    {R"({"Password":12345,"x":true})", R"({"Password":[token],"x":true})"},
    {R"({"pass\"word":"a\"b"})", R"({"pass\"word":"a\"b"})"},
    // "Bearer" without "Authorization", after any white space or a colon, in any letter case.
    {"token BEARER\tabc.def", "token BEARER\t[token]"},
    {"bearer:abc", "bearer:[token]"},
    {"Bearerless", "Bearerless"},
    // The Digest and ApiKey schemes after "Authorization".
    {R"(Authorization: Digest username="ana", response="x")", "Authorization: Digest [token]"},
    {"authorization: ApiKey k-123", "authorization: ApiKey [token]"},
    // A "data:" address keeps its media type only.
    {"data:image/png;base64,iVBORw0KGgo", "data:image/png[datos]"},
    {"abrir data:text/plain,hola%20Ana", "abrir data:text/plain[datos]"},
    {"metadata:x", "metadata:x"},
    // The user's real name, as the account name.
    {"de Marta Ruiz Olmo para", "de [usuario] para"},
};

// The user this process runs as, for the cases that name them.
class Limpieza : public testing::Test {
  protected:
    void SetUp() override {
        detalle::fijar_usuario_local("/srv/cuentas/marta/", "marta", "Marta Ruiz Olmo");
    }
    void TearDown() override { detalle::fijar_usuario_local("", ""); }
};

TEST_F(Limpieza, UnaLineaPorLasDosReglas) {
    for (const auto& [entrada, esperado] : kLineas) {
        const auto limpia = limpiar_linea(entrada);
        EXPECT_EQ(limpia, esperado) << "entrada: " << entrada;
        EXPECT_EQ(limpiar_linea(limpia), limpia) << "limpiar dos veces cambia: " << entrada;
    }
}

// The signal handler scrubs with fixed buffers; it must give the same answers.
TEST_F(Limpieza, ElTextoFijoDaLoMismo) {
    for (const auto& [entrada, esperado] : kLineas) {
        detalle::TextoFijo<512> linea;
        linea += entrada;
        detalle::limpiar_carpetas_en_linea(linea);
        detalle::TextoFijo<512> salida;
        detalle::limpiar_palabras(linea.vista(), salida);
        EXPECT_EQ(salida.vista(), esperado) << "entrada: " << entrada;
    }
}

TEST_F(Limpieza, ElTextoFijoCortaLoQueNoCabeSinDesbordarse) {
    detalle::TextoFijo<16> linea;
    linea += "/home/a/123456789";
    ASSERT_EQ(linea.size(), 16U);
    detalle::limpiar_carpetas_en_linea(linea);
    EXPECT_EQ(linea.vista(), "/home/[usuario]/");
    EXPECT_TRUE(linea.recortado());
}

// A buffer longer than the rules' scratch copy: what they could not read never goes out.
TEST_F(Limpieza, ElTextoFijoMasLargoQueLaCopiaNoDejaUnaColaSinLeer) {
    static detalle::TextoFijo<2 * detalle::kTopeLineaFija> linea;
    linea.clear();
    linea += std::string(detalle::kTopeLineaFija + 100, 'x');
    linea += " /home/ana/secreto";
    detalle::limpiar_carpetas_en_linea(linea);
    EXPECT_EQ(linea.vista().find("ana"), std::string_view::npos);
    EXPECT_LE(linea.size(), detalle::kTopeLineaFija);
    EXPECT_TRUE(linea.recortado());
}

TEST_F(Limpieza, PalabrasSobreUnTextoDeVariasLineas) {
    const Caso casos[] = {
        // A line break is part of a word.
        {"hola\nana@x.com fin", "[correo] fin"},
        {"uno\ndos", "uno\ndos"},
        // A bearer cut takes every following line with it.
        {"Bearer abc\nsigue\notra", "Bearer [token]"},
        // A credential after "Authorization" ends with its line, wherever that line starts.
        {"Authorization: Basic\nabc\nsigue", "Authorization: Basic\n[token]\nsigue"},
        // A folded header line is its header's value, here as in a text scrubbed line by line.
        {"Cookie: a\n b\n\tc\nsigue", "Cookie: [token]\n [token]\n\t[token]\nsigue"},
        // A private key's body, and a generated run with its tail wrapped onto the next line.
        {"-----BEGIN PRIVATE KEY-----\nMIIE\nAAAB\n-----END PRIVATE KEY-----\nsigue",
         "-----BEGIN PRIVATE KEY-----\n[token]\n-----END PRIVATE KEY-----\nsigue"},
        {"clave MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcw\n  ggSjAgEAAo==\nsigue",
         "clave [token]\nsigue"},
    };
    for (const auto& [entrada, esperado] : casos) {
        EXPECT_EQ(limpiar_tokens_y_correos(entrada), esperado) << entrada;
    }
}

TEST_F(Limpieza, TextoLineaPorLinea) {
    const Caso casos[] = {
        {"a\r\nb\r\n", "a\nb"},
        {"", ""},
        {"\n", ""},
        {"a\n\nb", "a\n\nb"},
        {"a\rb", "a\rb"},
        {"x Bearer abc def\nsigue /home/ana/f\nana@x.com",
         "x Bearer [token]\nsigue /home/[usuario]/f\n[correo]"},
        // The credential on the line after its scheme.
        {"Authorization: Bearer\r\n  abc.def\nsigue", "Authorization: Bearer\n  [token]\nsigue"},
        {"authorization: basic \nabc\n", "authorization: basic \n[token]"},
    };
    for (const auto& [entrada, esperado] : casos) {
        const auto limpio = limpiar_texto(entrada);
        EXPECT_EQ(limpio, esperado) << entrada;
        EXPECT_EQ(limpiar_texto(limpio), limpio);
    }
}

// Secrets and personal data in the spellings that reach a report unannounced: percent- and
// form-encoded, split by a space or a folded header line, under keys of any name; and what
// looks alike but names nobody.
constexpr Caso kDisfrazados[] = {
    // The service's token after an encoded "=", with its "_" encoded, in any letter case.
    {"token%3Dtrkp_abcdef", "token%3D[token]"},
    {"t%3dtrkp%5Fabcdef fin", "t%3d[token] fin"},
    {"id%3DeyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJh", "id%3D[token]"},
    // An address inside another one's value, percent-encoded or form-encoded.
    {"next=https%3A%2F%2Fh.example%2Fcb%3Faccess_token%3Dabc123%26estado%3Dxyz",
     "next=https%3A%2F%2Fh.example%2Fcb%3Faccess_token%3D[token]%26estado%3D[token]"},
    {"texto=mira+https%3a%2f%2fh.example%2fa%3ftoken%3dabc+ahora",
     "texto=mira+https%3a%2f%2fh.example%2fa%3ftoken%3d[token]+ahora"},
    // A query that goes on after a space.
    {"GET https://h.example/buscar?q=hola mundo&token=abc123 HTTP/1.1",
     "GET https://h.example/buscar?q=[token] [token]&token=[token] HTTP/1.1"},
    // A folded header line is part of its header's value.
    {"Cookie: sid=abc;\n theme=dark; csrf=xyz\nsigue", "Cookie: [token]\n [token]\nsigue"},
    {"Authorization: Bearer abc\n\tdef\n  ghi\nsigue",
     "Authorization: Bearer [token]\n\t[token]\n  [token]\nsigue"},
    // A JWT without its signature; long base64url values under keys that name no secret.
    {"sesion eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0 fin", "sesion [token] fin"},
    {"sid=Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2 ok", "sid=[token] ok"},
    {R"({"sesion":"dGhpc0lzQVJhbmRvbVN0cmluZzEyMw","n":1})", R"({"sesion":"[token]","n":1})"},
    {"codigo: 8f14e45fceea167a5a36dedd4bea2543", "codigo: [token]"},
    // Keys that name a secret in other spellings.
    {R"({"api_key":"k-123"})", R"({"api_key":"[token]"})"},
    {"apikey=abc123&x", "apikey=[token]&x"},
    {"Authorization=Bearer+abc123", "Authorization=Bearer+[token]"},
    {R"(document.cookie = "sid=abc; path=/";)", R"(document.cookie = "[token]";)"},
    // Telephone numbers.
    {"tel:+34600111222", "tel:[telefono]"},
    {"llamar a tel:%2B34%20600%2011%2012%2022 ya", "llamar a tel:[telefono] ya"},
    {R"(<a href="tel:+34-600-111-222">)", R"(<a href="tel:[telefono]">)"},
    // Other people's names beside their address.
    {R"(De: "Ana Ruiz" <ana@x.example>)", R"(De: "[usuario]" [correo])"},
    {"Para: Ana de la Fuente <ana@x.example> hola", "Para: [usuario] [correo] hola"},
    // Left as they are: hosts, IP literals, ordinary words, and long words that are no
    // base64url.
    {"conectando a api.example.com:443 y 192.168.1.20",
     "conectando a api.example.com:443 y 192.168.1.20"},
    {"http://[2001:db8::1]:8080/v4/estado", "http://[2001:db8::1]:8080/v4/estado"},
    {"host=a1b2c3d4e5f6g7h8i9j0k1.example.com", "host=a1b2c3d4e5f6g7h8i9j0k1.example.com"},
    {"estado=sincronizacion_completa_pendiente", "estado=sincronizacion_completa_pendiente"},
    {"hotel:5 C++ al 100% y 100%25", "hotel:5 C++ al 100% y 100%25"},
    {"Error al enviar <ana@x.example>", "Error al enviar [correo]"},
};

// Each case comes out as expected through both the normal path and the signal handler's fixed
// buffers, and a second pass changes nothing.
template <typename Tabla>
void comprobar_casos(const Tabla& tabla) {
    for (const auto& [entrada, esperado] : tabla) {
        const auto limpio = limpiar_texto(entrada);
        EXPECT_EQ(limpio, esperado) << "entrada: " << entrada;
        EXPECT_EQ(limpiar_texto(limpio), limpio) << "limpiar dos veces cambia: " << entrada;
        detalle::TextoFijo<512> linea;
        detalle::TextoFijo<512> palabras;
        detalle::TextoFijo<512> fijo;
        detalle::limpiar_lineas(entrada, linea, palabras, fijo);
        EXPECT_EQ(fijo.vista(), esperado) << "con texto fijo: " << entrada;
    }
}

TEST_F(Limpieza, SecretosDisfrazados) { comprobar_casos(kDisfrazados); }

// Each class of secret in each spelling it reaches a report in, and what looks alike but
// must stay. The whole text goes through the line scrubber, so a key's body may span lines.
constexpr Caso kPorClase[] = {
    // The service's token whatever byte comes before it, and after an escaped or twice
    // encoded "=".
    {"id9trkp_abcdef", "id9[token]"},
    {R"({"t":"a\u003dtrkp_abcdef"})", R"({"t":"a\u003d[token]"})"},
    {"t%253Dtrkp%255Fabcdef fin", "t%253D[token] fin"},
    {"t%25253Dtrkp%25255Fabcdef", "t%25253D[token]"},
    // Mailboxes in every escape: JSON and C, HTML references (numeric, hex, named), percent
    // twice, a MIME encoded word (B and Q), quoted-printable.
    {R"(de ana\u0040ejemplo.com ya)", "de [correo] ya"},
    {R"(de ana\x40ejemplo.com ya)", "de [correo] ya"},
    {"de ana&#64;ejemplo.com ya", "de [correo] ya"},
    {"de ana&#x40;ejemplo&#46;com ya", "de [correo] ya"},
    {"de ana&commat;ejemplo&period;com ya", "de [correo] ya"},
    {"de ana%2540ejemplo.com ya", "de [correo] ya"},
    {"De: =?utf-8?B?YW5hQGVqZW1wbG8uY29t?= ya", "De: [correo] ya"},
    {"De: =?UTF-8?Q?ana=40ejemplo.com?= ya", "De: [correo] ya"},
    {"de ana=40ejemplo.com ya", "de [correo] ya"},
    // Keys that name a secret, spelled the same ways.
    {R"(password\u003dhunter2 fin)", R"(password\u003d[token] fin)"},
    {"password&#61;hunter2 fin", "password&#61;[token] fin"},
    {"a?x=1&amp;token=abc123 fin", "a?x=[token]&amp;token=[token] fin"},
    {"password=3Dhunter2 fin", "password=3D[token] fin"},
    {"=?utf-8?Q?password=3Dhunter2?= fin", "[token] fin"},
    // A key that names a scheme leaves the credential after it to the scheme's rule.
    {"token_type=bearer access_token abc123", "token_type=bearer [token]"},
    // An address's user info whatever its host looks like, curl's user option.
    {"https://ana:clave@localhost:8080/x", "https://[token]@localhost:8080/x"},
    {"redis://:clave@10.0.0.7:6379/0", "redis://[token]@10.0.0.7:6379/0"},
    {"ftp://u:p@[2001:db8::1]/f", "ftp://[token]@[2001:db8::1]/f"},
    {"https%3A%2F%2Fana%3Aclave%40h.example%2Fx", "https%3A%2F%2F[token]%40h.example%2Fx"},
    {"curl -u ana:clave https://h.example", "curl -u ana:[token] https://h.example"},
    {"curl --user=ana:clave -uana:otra --proxy-user 'p:mi clave' x",
     "curl --user=ana:[token] -uana:[token] --proxy-user 'p:[token]' x"},
    {"curl --user-agent a:b -u ana x", "curl --user-agent a:b -u ana x"},
    // A private key, whole, and escaped inside a JSON string.
    {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nAIBAAK\n-----END RSA PRIVATE KEY-----\nsigue",
     "-----BEGIN RSA PRIVATE KEY-----\n[token]\n-----END RSA PRIVATE KEY-----\nsigue"},
    {R"({"k":"-----BEGIN PRIVATE KEY-----\nMIIEvg\n-----END PRIVATE KEY-----\n"})",
     R"({"k":"-----BEGIN PRIVATE KEY-----\n[token]\n-----END PRIVATE KEY-----\n"})"},
    {"-----BEGIN CERTIFICATE-----", "-----BEGIN CERTIFICATE-----"},
    // Generated runs under no key: base64, base64url, hex, a UUID; wrapped onto a next line.
    {"clave MIIEvQIBADANBgkqhkiG9w0BAQEFAASC+/x9 fin", "clave [token] fin"},
    {"sesion Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Jh1_Gf0-Ed fin", "sesion [token] fin"},
    {"hash 8f14e45fceea167a5a36dedd4bea2543 fin", "hash [token] fin"},
    {"id 550e8400-e29b-41d4-a716-446655440000 fin", "id [token] fin"},
    {"clave MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcw\n  ggSjAgEAAo==\nsigue",
     "clave [token]\n  [token]\nsigue"},
    // Ids in a path, with or without a scheme.
    {"GET /api/users/U12345/mensajes", "GET /api/users/[token]/mensajes"},
    {"ver api/canales/C024BE91L?x", "ver api/canales/[token]?x"},
    {"/descargas/550e8400-e29b-41d4-a716-446655440000/estado", "/descargas/[token]/estado"},
    {"/pedidos/1234567", "/pedidos/[token]"},
    {"https://app.example/api/users/U12345/perfil", "https://app.example/api/users/[token]/perfil"},
    // Left as they are: hosts and IP literals, words, versions, short hex, file names,
    // paths, mangled names, years, an at sign without a domain.
    {"h1.example.com:443 10.0.0.1 [::1]:80 fe80::1",
     "h1.example.com:443 10.0.0.1 [::1]:80 fe80::1"},
    {"version 1.2.3-beta4 commit 8f14e45 x86_64", "version 1.2.3-beta4 commit 8f14e45 x86_64"},
    {"/api/v2/2024/informe.pdf /proc/self/fd/17", "/api/v2/2024/informe.pdf /proc/self/fd/17"},
    {"8f14e45fceea167a5a36dedd4bea2543.png", "8f14e45fceea167a5a36dedd4bea2543.png"},
    {"en _ZN4tirk7detalle15limpiar_palabrasIcEEvSt17basic_string_view",
     "en _ZN4tirk7detalle15limpiar_palabrasIcEEvSt17basic_string_view"},
    {"GtkApplicationWindowAccessibleFactory", "GtkApplicationWindowAccessibleFactory"},
    {"C++ al 100% &amp; a=b @usuario &nbsp;", "C++ al 100% &amp; a=b @usuario &nbsp;"},
    {"token_type=bearer", "token_type=bearer"},
};

TEST_F(Limpieza, CadaClaseEnCadaEscritura) { comprobar_casos(kPorClase); }

// Encoded over and over, in one spelling or in several: decoded until nothing changes.
TEST_F(Limpieza, CodificadoMuchasVeces) {
    const Caso casos[] = {
        {"de ana%252525252540ejemplo.com ya", "de [correo] ya"},
        {"de ana&amp;amp;amp;amp;amp;#64;ejemplo.com ya", "de [correo] ya"},
        {"t%25253D%252525253Dtrkp%25255Fabcdef", "t%25253D%252525253D[token]"},
        {R"(de ana\\\\\u0040ejemplo.com ya)", "de [correo] ya"},
        // Each layer a spelling of its own.
        {R"(de ana\u002526%23x25%3B40ejemplo.com ya)", "de [correo] ya"},
    };
    comprobar_casos(casos);
}

// Ordinary diagnostic text that only looks like a secret in part: a developer needs each of
// these lines whole to read the report.
constexpr Caso kDiagnosticos[] = {
    // Symbol and package versions: an address's domain ends in a label of letters.
    {"undefined symbol: g_once_init_enter_pointer@GLIB_2.80, version GLIBC_2.34",
     "undefined symbol: g_once_init_enter_pointer@GLIB_2.80, version GLIBC_2.34"},
    {"npm ERR! peer react@18.2.0 from pkg@1.0.0-rc.1",
     "npm ERR! peer react@18.2.0 from pkg@1.0.0-rc.1"},
    {"key=40x.y ratio=40px.5", "key=40x.y ratio=40px.5"},
    // CamelCase names that hold a digit.
    {"en WebKit2GtkWebProcessExtensionLoader::cargar",
     "en WebKit2GtkWebProcessExtensionLoader::cargar"},
    {"clase GstVideoDecoderH264ParserFactory3Impl de AES256GcmSha384CipherSuiteHandler2",
     "clase GstVideoDecoderH264ParserFactory3Impl de AES256GcmSha384CipherSuiteHandler2"},
    // Build ids on a line of their own, COM class ids in a message, a process's folder.
    {"build-id=8f14e45fceea167a5a36dedd4bea2543a1b2c3d4 x",
     "build-id=8f14e45fceea167a5a36dedd4bea2543a1b2c3d4 x"},
    {"Build ID: 3f786850e387550fdab836ed7e6dc881de23001b",
     "Build ID: 3f786850e387550fdab836ed7e6dc881de23001b"},
    {"CoCreateInstance {00020400-0000-0000-C000-000000000046} fallo",
     "CoCreateInstance {00020400-0000-0000-C000-000000000046} fallo"},
    {"leyendo /proc/123456/maps y /proc/1234567/task/1234568/stat",
     "leyendo /proc/123456/maps y /proc/1234567/task/1234568/stat"},
    // "bearer" as a word, and a scheme's name as a value.
    {"no bearer token in the response, retrying in 5 s",
     "no bearer token in the response, retrying in 5 s"},
    {"token_type=bearer expires_in=3600 scope=read",
     "token_type=bearer expires_in=3600 scope=read"},
    {"Bearer auth refused by the proxy", "Bearer auth refused by the proxy"},
    // A PEM header named, with no block after it.
    {"error: expected -----BEGIN PRIVATE KEY----- in clave.pem\nbacktrace:\n  #0 main",
     "error: expected -----BEGIN PRIVATE KEY----- in clave.pem\nbacktrace:\n  #0 main"},
    {"falta -----BEGIN RSA PRIVATE KEY-----\nbacktrace:\n  #0 0x55 en leer_clave",
     "falta -----BEGIN RSA PRIVATE KEY-----\nbacktrace:\n  #0 0x55 en leer_clave"},
    // Counters under keys that only hold a secret's name.
    {"token_count=42 passwordless=true max_tokens: 512 cookie_jar_size=3",
     "token_count=42 passwordless=true max_tokens: 512 cookie_jar_size=3"},
    // Rates and switches under keys that hold a secret's name.
    {"tokens_per_second=17 cookies_enabled=true password_required=false token_rate: 3",
     "tokens_per_second=17 cookies_enabled=true password_required=false token_rate: 3"},
    // A qualified name's or a frame's last part, after "::".
    {"#4 0x7f12 in WebKit::WebPageProxy::dispatchDecidePolicyForNavigationAction2(x)",
     "#4 0x7f12 in WebKit::WebPageProxy::dispatchDecidePolicyForNavigationAction2(x)"},
    {"ICoreWebView2Environment10::CreateCoreWebView2Controller fallo",
     "ICoreWebView2Environment10::CreateCoreWebView2Controller fallo"},
    // A type's name after a name and ": " in a message.
    {"vkCreateDevice: VkPhysicalDeviceVulkan12Features not supported",
     "vkCreateDevice: VkPhysicalDeviceVulkan12Features not supported"},
    // The program's build hash after "build" on its version's line.
    {"Tirk 1.4.2 (build 3f786850e387550fdab836ed7e6dc881de23001b)",
     "Tirk 1.4.2 (build 3f786850e387550fdab836ed7e6dc881de23001b)"},
    // A script engine's stack frames: a function's name, an at sign and the script's address.
    {"render@https://app.example/static/js/main.js:10:5",
     "render@https://app.example/static/js/main.js:10:5"},
    {"App.prototype.render@https://app.example/main.js:10:5 @debugger eval code:1:1",
     "App.prototype.render@https://app.example/main.js:10:5 @debugger eval code:1:1"},
    // A type's name after a qualified name, and after a call.
    {"WebKit::WebPageProxy::loadRequest: VkPhysicalDeviceVulkan12Features x",
     "WebKit::WebPageProxy::loadRequest: VkPhysicalDeviceVulkan12Features x"},
    {"Foo::bar: VkPhysicalDeviceVulkan12Features y vkCreateDevice(dev): "
     "VkPhysicalDeviceVulkan12Features",
     "Foo::bar: VkPhysicalDeviceVulkan12Features y vkCreateDevice(dev): "
     "VkPhysicalDeviceVulkan12Features"},
    // Counts and switches beside a secret's name, holding numbers, booleans and durations.
    {"token_ttl=30s cookie_max_age=1h30m password_required=yes token_rate=50% pin_count=-1",
     "token_ttl=30s cookie_max_age=1h30m password_required=yes token_rate=50% pin_count=-1"},
    {R"({"token_rate":2.5,"password_required":"false","cookies_enabled":null})",
     R"({"token_rate":2.5,"password_required":"false","cookies_enabled":null})"},
    // The build's hash on a shared object's line, and after the program's version as the
    // report's release names it.
    {"libtirk.so.1 build 3f786850e387550fdab836ed7e6dc881de23001b",
     "libtirk.so.1 build 3f786850e387550fdab836ed7e6dc881de23001b"},
    {"tirk-escritorio@1.4.2 build 3f786850e387", "tirk-escritorio@1.4.2 build 3f786850e387"},
};

TEST_F(Limpieza, LoQueSoloSeParecePorPartesSeQueda) { comprobar_casos(kDiagnosticos); }

// Secrets in the shapes the mends above must still cut: the key rule in its other spellings,
// hashes and ids under no key, a bearer credential, a PEM block, a mailbox.
constexpr Caso kSiguenCortados[] = {
    {"password: hunter2 y más", "password: [token] y más"},
    {"'client_secret': 'abc123', n", "'client_secret': '[token]', n"},
    {R"(config {"db_password": "s3cr3t"})", R"(config {"db_password": "[token]"})"},
    {"auth_token:xyz refresh-token: qwe", "auth_token:[token] refresh-token: [token]"},
    {"secret_key=abc accessToken=def", "secret_key=[token] accessToken=[token]"},
    {"hash 3f786850e387550fdab836ed7e6dc881de23001b fin", "hash [token] fin"},
    {"id 00020400-0000-0000-c000-000000000046 fin", "id [token] fin"},
    {"Bearer abc123 def", "Bearer [token]"},
    {"curl -H bearer\teyJ0eXAi.x", "curl -H bearer\t[token]"},
    {"ana@ejemplo.com a@b.es x@mail.example.org>", "[correo] [correo] [correo]"},
    {"-----BEGIN PRIVATE KEY-----\nMIIE\nAAAB\n-----END PRIVATE KEY-----\nsigue",
     "-----BEGIN PRIVATE KEY-----\n[token]\n-----END PRIVATE KEY-----\nsigue"},
    // A key cut off at the end of the text: what is there of its body goes.
    {"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nBKcwggSjAgEAAo",
     "-----BEGIN PRIVATE KEY-----\n[token]"},
};

TEST_F(Limpieza, LosSecretosSiguenCortados) { comprobar_casos(kSiguenCortados); }

// A key names a secret when any of its words does, in any spelling of keys: JSON, a query, a
// log's fields, the environment.
constexpr Caso kClavesPorCualquierPalabra[] = {
    {"password2=hunter2 password_new=hunter2", "password2=[token] password_new=[token]"},
    {R"({"passwordHash":"5f4dcc3b5aa765d6","n":1})", R"({"passwordHash":"[token]","n":1})"},
    {"tokenValue=abc token_value=abc auth_token_v2=abc",
     "tokenValue=[token] token_value=[token] auth_token_v2=[token]"},
    {"api_key_value=abc secret_value: abc secret_key_base=abc",
     "api_key_value=[token] secret_value: [token] secret_key_base=[token]"},
    {R"({"clientSecret2":"abc","cookies":"sid=abc"})",
     R"({"clientSecret2":"[token]","cookies":"[token]"})"},
    {"DB_PASS=hunter2 SMTP_PASS=x pwd=hunter2", "DB_PASS=[token] SMTP_PASS=[token] pwd=[token]"},
    {"https://h.example/v?pin=1234&otp_code=123456 x",
     "https://h.example/v?pin=[token]&otp_code=[token] x"},
    {"pin: 1234 otp_code: 123456", "pin: [token] otp_code: [token]"},
    // A value that holds a folder already scrubbed goes whole.
    {"PWD=/home/ana/x y", "PWD=[token] y"},
    // An object or an array goes whole, its brackets matched, whatever its strings hold.
    {R"({"passwordPolicy":{"minimumLength":8}})", R"({"passwordPolicy":[token]})"},
    {R"({"secrets":[{"k":"a]"},{"k":"b"}],"n":1})", R"({"secrets":[token],"n":1})"},
    {R"({"token":{"v":"a}\"x"},"n":1} {"pin":[1,2,3,4]})",
     R"({"token":[token],"n":1} {"pin":[token]})"},
    {R"(password={"a":[1]} x api_key: [ "k1", "k2" ] y)", "password=[token] x api_key: [token] y"},
    // Counts and limits beside a secret's name, and words that only hold one, stay.
    {"token_count=42 max_tokens=512 password_min_length=8 cookies_total=3",
     "token_count=42 max_tokens=512 password_min_length=8 cookies_total=3"},
    {"passwordless=true spinner=on bypass=1 pinned=2 compass=n",
     "passwordless=true spinner=on bypass=1 pinned=2 compass=n"},
};

TEST_F(Limpieza, UnaClaveNombraUnSecretoPorCualquierPalabra) {
    comprobar_casos(kClavesPorCualquierPalabra);
}

// Mailboxes whose domain is no run of letters: punycode and UTF-8 top-level domains, address
// literals, a host of one label, digits in the last label, a domain a length cut left short;
// beside what follows an at sign as a version.
constexpr Caso kCorreosDeCualquierDominio[] = {
    {"de ana@example.xn--p1ai ya", "de [correo] ya"},
    {"de ana@пример.рф ya", "de [correo] ya"},
    {"bob@[192.168.1.1] y maria@192.168.1.20 y x@[IPv6:2001:db8::1]",
     "[correo] y [correo] y [correo]"},
    {"a maria.garcia@intranet ya", "a [correo] ya"},
    {"ana@example.c0m ana@site.i2p lucia.mendez@example.c", "[correo] [correo] [correo]"},
    {R"({"to":"lucia.mendez@example.c"})", R"([correo])"},
    {"de ana%40example.xn--p1ai ya", "de [correo] ya"},
    {"https://h.example/u?to=bob%40%5B10.0.0.1%5D", "[correo]"},
    // A domain that starts with digits, a "v" and a digit or "0x" is still a host's: any
    // local@domain.tld is a mailbox, after any bytes a mailbox's local part holds.
    {"de li.wei@163.com ya", "de [correo] ya"},
    {"sip:+34600111222@163.com lucia.mendez@v2.example.com", "[correo] [correo]"},
    {"a ana@0x1f.example.com y bob@126.com, ya", "a [correo] y [correo] ya"},
    {"sip:+34600111222@10.0.0.1 ana@1und1.de", "[correo] [correo]"},
    {"de li.wei%40163.com ya", "de [correo] ya"},
    // Versions and symbols stay.
    {"pkg@1.0.0-beta @types/node@18.11.9 glib@v2.80.0, x@0x7ffd",
     "pkg@1.0.0-beta @types/node@18.11.9 glib@v2.80.0, x@0x7ffd"},
    {"memcpy@GLIBC_2.14 foo@@GLIBC_2.2.5 g_free@Base puts@plt",
     "memcpy@GLIBC_2.14 foo@@GLIBC_2.2.5 g_free@Base puts@plt"},
    {"react@18.2.0 pkg@^1.2.3 node@20 lodash@4.17.21-rc.1",
     "react@18.2.0 pkg@^1.2.3 node@20 lodash@4.17.21-rc.1"},
    {"a@b x@y GtkWindow@0x55d1c0 gtk.Window@0x55d1c0",
     "a@b x@y GtkWindow@0x55d1c0 gtk.Window@0x55d1c0"},
};

TEST_F(Limpieza, CorreosDeCualquierDominio) { comprobar_casos(kCorreosDeCualquierDominio); }

// A query's value goes whole, whatever separator or blank its encoding spelled inside it; the
// pairs after it are cut too. A separator escaped for the format around the address (JSON, HTML)
// still separates, and an address encoded inside another's value ends its values at its own
// encoded separators.
constexpr Caso kValoresDeConsulta[] = {
    {"https://h.example/b?q=lucia+mendez&invite=9fK2xQz7&sig=Zk3pQ9",
     "https://h.example/b?q=[token]&invite=[token]&sig=[token]"},
    {"https://h.example/cb?scope=openid+email&code=4xQz9&state=af0ifjsld",
     "https://h.example/cb?scope=[token]&code=[token]&state=[token]"},
    {"/b?q=lucia%20mendez&t=abc /b?q=a%26b&t=abc /b?q=a%23b&t=abc /b?q=a%3Bb&t=abc",
     "/b?q=[token]&t=[token] /b?q=[token]&t=[token] /b?q=[token]&t=[token] /b?q=[token]&t=[token]"},
    {"/b?q=a%3bb%2520c%09d&t=abc#f=x%26y;z=w", "/b?q=[token]&t=[token]#f=[token];z=[token]"},
    {"/b?q=%26x&t=abc", "/b?q=[token]&t=[token]"},
    // A secret key's value, in a query or in a form's body.
    {"/login?user=ana&password=hunter%26secret2 x", "/login?user=[token]&password=[token] x"},
    {"password=hunter%26secret2 x password=hunter+secret2 x",
     "password=[token] x password=[token] x"},
    {"password%3Dhunter%2526secret2 x", "password%3D[token] x"},
    // Separators escaped for JSON or HTML separate.
    {"https://h.example/a?x=1\\u0026token=abc x",
     "https://h.example/a?x=[token]\\u0026token=[token] x"},
    {"https://h.example/a?x=1&amp;token=abc", "https://h.example/a?x=[token]&amp;token=[token]"},
    // A value at the end of a JSON string leaves the string's closing quote; a script frame's
    // line and column after a value stay.
    {R"({"url":"https://h.example/a?x=1"} y {'u':'/b?t=abc'})",
     R"({"url":"https://h.example/a?x=[token]"} y {'u':'/b?t=[token]'})"},
    {"render@https://app.example/main.js?v=3f9a:10:5 x",
     "render@https://app.example/main.js?v=[token]:10:5 x"},
};

TEST_F(Limpieza, UnValorDeConsultaVaEntero) { comprobar_casos(kValoresDeConsulta); }

// "bearer" with prose between it and the credential, or a field's separator after it.
constexpr Caso kBearerEnProsa[] = {
    {"got bearer token 9fK2xQ7pLm3Z for ana", "got bearer token [token]"},
    {"Bearer token: 9fK2xQ7pLm3Z", "Bearer token: [token]"},
    {"Bearer abc123def: rechazado", "Bearer [token]"},
    {"auth=Bearer abc123def|user=7", "auth=Bearer [token]"},
    {R"({"h":"Bearer the 9fK2xQ7pLm3Zq"})", R"({"h":"Bearer the [token])"},
    // Prose stays: no word after it has a credential's shape and length; nor does a key's
    // name after the scheme's value.
    {"token_type: Bearer expires_in: 3600", "token_type: Bearer expires_in: 3600"},
    {"no bearer token in the response, retrying in 5 s",
     "no bearer token in the response, retrying in 5 s"},
    {"bearer token missing: retry 3", "bearer token missing: retry 3"},
};

TEST_F(Limpieza, BearerTrasProsaOAntesDeUnSeparador) { comprobar_casos(kBearerEnProsa); }

// Each keep holds in the place a developer's text puts its shape; the same shape elsewhere (a
// JSON value, an address's path or query, under a key) is cut.
constexpr Caso kConservaSoloEnSuSitio[] = {
    // A hash after a build id or a commit on a module's or a version's line stays; after a
    // hash's name, or a build id in a JSON value or an address, it may be anyone's.
    {"libtirk.so.1 build-id=8f14e45fceea167a5a36dedd4bea2543a1b2c3d4",
     "libtirk.so.1 build-id=8f14e45fceea167a5a36dedd4bea2543a1b2c3d4"},
    {"tirk 1.4.2 commit: 8f14e45fceea167a5a36dedd4bea2543a1b2c3d4",
     "tirk 1.4.2 commit: 8f14e45fceea167a5a36dedd4bea2543a1b2c3d4"},
    {"md5=5f4dcc3b5aa765d61d8327deb882cf99 x", "md5=[token] x"},
    {"sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "sha256:[token]"},
    {"email_sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "email_sha256: [token]"},
    {R"({"build_id":"8f14e45fceea167a5a36dedd4bea2543a1b2c3d4"})", R"({"build_id":"[token]"})"},
    {"https://h.example/a?build-id=8f14e45fceea167a5a36dedd4bea2543a1b2c3d4",
     "https://h.example/a?build-id=[token]"},
    {"ver /x/commit=8f14e45fceea167a5a36dedd4bea2543a1b2c3d4", "ver /x/commit=[token]"},
    // A CamelCase name stays in a frame and as a qualified name; under a key, in a JSON value
    // and in an address's path it may be a password or an invite code.
    {"#3 0x55 in GstVideoDecoderH264ParserFactory3Impl::run",
     "#3 0x55 in GstVideoDecoderH264ParserFactory3Impl::run"},
    {"invite=CorrectHorseBatteryStaple9 x", "invite=[token] x"},
    {R"({"codigo":"CorrectHorseBatteryStaple9"})", R"({"codigo":"[token]"})"},
    {"https://app.example/invite/CorrectHorseBattery42", "https://app.example/invite/[token]"},
    {"GET /join/CorrectHorseBatteryStaple9/x", "GET /join/[token]/x"},
    // A class id in braces stays in free text; in a JSON value or a path it is an id.
    {"CoCreateInstance {00020400-0000-0000-C000-000000000046} fallo",
     "CoCreateInstance {00020400-0000-0000-C000-000000000046} fallo"},
    {R"({"id":"{550e8400-e29b-41d4-a716-446655440000}"})", R"({"id":"{[token]}"})"},
    {"https://h.example/d/%7B550e8400-e29b-41d4-a716-446655440000%7D/x",
     "https://h.example/d/%7B[token]%7D/x"},
    // A version after an at sign stays as a symbol's or a package's; under a secret's key, in
    // a query or a JSON value it is the value's.
    {"password=react@18.2.0 x", "password=[token] x"},
    {"https://h.example/a?v=memcpy@GLIBC_2.14", "https://h.example/a?v=[token]"},
    {R"({"secret":"pkg@1.0.0"})", R"({"secret":"[token]"})"},
    // A type's name after ": " in a message stays; under a secret's key, after "=", in a JSON
    // value or in an address's path it may be a password.
    {"password: VkPhysicalDeviceVulkan12Features x", "password: [token] x"},
    {"tipo=VkPhysicalDeviceVulkan12Features x", "tipo=[token] x"},
    {R"({"tipo":"VkPhysicalDeviceVulkan12Features"})", R"({"tipo":"[token]"})"},
    {"https://app.example/t/VkPhysicalDeviceVulkan12Features", "https://app.example/t/[token]"},
    // A name after "::" stays in a qualified name; under a secret's key it is the key's value.
    {"password=WebKit::CreateCoreWebView2Controller x", "password=[token] x"},
    // A build's hash after "build" on the version's line; in a quoted value, or with no version
    // on its line, it may be anyone's.
    {R"({"v":"build 3f786850e387550fdab836ed7e6dc881de23001b"})", R"({"v":"build [token]"})"},
    {"rebuild 3f786850e387550fdab836ed7e6dc881de23001b x", "rebuild [token] x"},
    // A mailbox at a host whose name holds a scheme's word stays one.
    {"de ana.garcia@https.example.com ya", "de [correo] ya"},
    // A rate's or a switch's key still names the secret when its words do alone.
    {"token=17 cookie_value=true second_password=hunter2",
     "token=[token] cookie_value=[token] second_password=[token]"},
    // A process's number under "/proc/" at a path's root; a web path's "proc" holds an id.
    {"leyendo /proc/123456/maps", "leyendo /proc/123456/maps"},
    {"https://app.example/api/proc/1234567/x /api/proc/7654321",
     "https://app.example/api/proc/[token]/x /api/proc/[token]"},
};

TEST_F(Limpieza, CadaConservaSoloEnSuSitio) { comprobar_casos(kConservaSoloEnSuSitio); }

// Secrets dressed as each shape a keep holds: a keep holds only where the text is surely a
// developer's, and the same shape anywhere else is cut.
constexpr Caso kSecretosConFormaDeConserva[] = {
    // A CamelCase value after a word of prose and ": " is a passphrase or a code made of words,
    // not a type's name after a function's.
    {"unlock phrase: CopperLanternHarbor58Violet", "unlock phrase: [token]"},
    {"backup codes: CopperLanternHarbor58Violet y", "backup codes: [token] y"},
    {"(Recovery: MarbleTigerCanyon12OliveRiver)", "(Recovery: [token])"},
    // A mailbox before a path, as scp, rsync and git write it, is no script's frame; nor is an
    // address without a frame's line and column.
    {"scp ana.ruiz@files.example.org:/srv/x .", "scp [correo] ."},
    {"rsync -a ana.ruiz@files.example.org:/srv/x y", "rsync -a [correo] y"},
    {"git clone git@git.example.org:/org/repo.git", "git clone [correo]"},
    {"de ana.ruiz@https://files.example.org/x", "de [correo]"},
    // Under a count's or a switch's key beside a secret's name, anything but a number, a
    // boolean or a duration is the secret itself.
    {"api_token_rate=hunter2secret reset_password_required=hunter2",
     "api_token_rate=[token] reset_password_required=[token]"},
    {R"(session_cookie_enabled="sid=abc123" x)", R"(session_cookie_enabled="[token]" x)"},
    {R"({"token_rate":"hunter2","password_required":"30x","cookies_enabled":{"sid":"a"}})",
     R"({"token_rate":"[token]","password_required":"[token]","cookies_enabled":[token]})"},
    // A hex run after "build" on a line with a version only, or after another program's
    // version, may be a password's hash.
    {"version 2.0 build 5f4dcc3b5aa765d61d8327deb882cf99", "version 2.0 build [token]"},
    {"Tirk 1.4.2 password hash build 5f4dcc3b5aa765d61d8327deb882cf99",
     "Tirk 1.4.2 password hash build [token]"},
    {"otro 1.4.2 (build 5f4dcc3b5aa765d61d8327deb882cf99)", "otro 1.4.2 (build [token])"},
};

TEST_F(Limpieza, UnSecretoConFormaDeConservaSeCorta) {
    comprobar_casos(kSecretosConFormaDeConserva);
}

// A list after a key that names a secret or a user's codes: each of its values is the key's,
// however far along the list it stands and whatever separates it from the one before (commas,
// semicolons, bars, blanks, quotes, brackets), until the line or the list ends. A name of code
// in free text stays after the list, beside a key of code, and under a count's key.
constexpr Caso kListasSecretas[] = {
    {"backup codes: CopperLanternHarbor58Violet, MarbleFalconRiver73Amber, "
     "SilverOtterMeadow41Quartz",
     "backup codes: [token], [token], [token]"},
    {"backup codes: CopperLanternHarbor58Violet MarbleFalconRiver73Amber "
     "SilverOtterMeadow41Quartz y",
     "backup codes: [token] [token] [token] y"},
    {"recovery codes: ThunderstormLighthouse42Waterfall,CinnamonQuartz17Meadow;"
     "SilverOtterMeadow41Quartz.",
     "recovery codes: [token],[token];[token]."},
    {R"(unlock phrase: "CopperLanternHarbor58Violet", "MarbleFalconRiver73Amber")",
     R"(unlock phrase: "[token]", "[token]")"},
    {"Recovery: [CopperLanternHarbor58Violet | MarbleFalconRiver73Amber]",
     "Recovery: [[token] | [token]]"},
    {"passphrase: hunter2, MarbleFalconRiver73Amber y", "passphrase: [token], [token] y"},
    {"backup_codes=CopperLanternHarbor58Violet,MarbleFalconRiver73Amber x",
     "backup_codes=[token],[token] x"},
    {"recovery key: CopperLanternHarbor58Violet, MarbleFalconRiver73Amber",
     "recovery key: [token], [token]"},
    // A value an earlier rule cut, a mailbox, goes on with the list.
    {"backup codes: ana@x.example, CopperLanternHarbor58Violet", "backup codes: [correo] [token]"},
    // The list ends at a word that is no code, at a sentence's end and at the line's end.
    {"backup codes: CopperLanternHarbor58Violet, then en WebKit2GtkWebProcessExtensionLoader",
     "backup codes: [token], then en WebKit2GtkWebProcessExtensionLoader"},
    {"codes: CopperLanternHarbor58Violet. En VkPhysicalDeviceVulkan12Features x",
     "codes: [token]. En VkPhysicalDeviceVulkan12Features x"},
    {"backup codes: CopperLanternHarbor58Violet\n"
     "en GstVideoDecoderH264ParserFactory3Impl, AES256GcmSha384CipherSuiteHandler2",
     "backup codes: [token]\n"
     "en GstVideoDecoderH264ParserFactory3Impl, AES256GcmSha384CipherSuiteHandler2"},
    {"vkCreateDevice: VkPhysicalDeviceVulkan12Features, VkPhysicalDeviceVulkan13Features x",
     "vkCreateDevice: VkPhysicalDeviceVulkan12Features, VkPhysicalDeviceVulkan13Features x"},
    {"token_count: 3, VkPhysicalDeviceVulkan12Features x",
     "token_count: 3, VkPhysicalDeviceVulkan12Features x"},
};

TEST_F(Limpieza, CadaValorDeUnaListaSecretaSeCorta) { comprobar_casos(kListasSecretas); }

// Codes made of capitalised words and digits, as password managers and services' backup codes
// write them, in each place of a list after each key that names them and with each separator:
// none goes out, and the prose after the list stays.
TEST_F(Limpieza, NingunCodigoDePalabrasDeUnaListaSale) {
    constexpr std::string_view kPalabras[] = {
        "Copper", "Lantern", "Harbor", "Violet",       "Marble",     "Falcon",
        "River",  "Amber",   "Silver", "Otter",        "Meadow",     "Quartz",
        "Tiger",  "Canyon",  "Olive",  "Thunderstorm", "Lighthouse", "Cinnamon"};
    constexpr auto n = std::size(kPalabras);
    std::vector<std::string> codigos;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            if (a == b) continue;
            const auto c = (a + 2 * b + 1) % n;
            const auto w = [&](std::size_t k) { return std::string(kPalabras[k]); };
            // The digits after the first, the second or the third word, or before them all;
            // a fourth word when three are short.
            for (std::size_t variante = 0; variante < 2; ++variante) {
                const auto cifras = std::to_string(10 + (a * n + b + 37 * variante) % 90);
                std::string codigo;
                switch ((a + b + variante) % 4) {
                    case 0:
                        codigo = w(a) + cifras + w(b) + w(c);
                        break;
                    case 1:
                        codigo = w(a) + w(b) + cifras + w(c);
                        break;
                    case 2:
                        codigo = w(a) + w(b) + w(c) + cifras;
                        break;
                    default:
                        codigo = cifras + w(a) + w(b) + w(c);
                        break;
                }
                if (codigo.size() < 20) codigo += w((c + 3) % n);
                codigos.push_back(std::move(codigo));
            }
        }
    }
    ASSERT_EQ(codigos.size(), 2 * n * (n - 1));
    constexpr std::string_view kClaves[] = {"backup codes: ", "recovery codes: ", "unlock phrase: ",
                                            "passphrase: ",   "Recovery: ",       "codes: "};
    constexpr std::string_view kSeparadores[] = {", ", " ", ",", "; ", " | "};
    constexpr std::size_t kPorLista = 4;
    for (const auto clave : kClaves) {
        for (const auto separador : kSeparadores) {
            for (std::size_t i = 0; i < codigos.size(); i += kPorLista) {
                std::string entrada(clave);
                std::string esperado(clave);
                for (std::size_t k = i; k < std::min(codigos.size(), i + kPorLista); ++k) {
                    if (k > i) {
                        entrada += separador;
                        esperado += separador;
                    }
                    entrada += codigos[k];
                    esperado += "[token]";
                }
                entrada += " y fin";
                esperado += " y fin";
                EXPECT_EQ(limpiar_texto(entrada), esperado);
            }
        }
    }
}

// Encoding nested inside the digits of another escape, thousands deep: the decoding's cost is
// bounded, and what it could not finish goes whole.
TEST_F(Limpieza, UnEscapeAnidadoMilesDeVeces) {
    const std::size_t hondo = 3000;
    const auto anidado = std::string(hondo, '%') + std::string(hondo, '3') + "41";
    EXPECT_EQ(limpiar_texto("antes " + anidado + " despues"), "antes [token] despues");
    // A few rounds are still decoded to the end.
    EXPECT_EQ(limpiar_texto("de ana%%%3340ejemplo.com ya"), "de [correo] ya");
}

// The account name where it names the user: a host named after them, their folder in a
// shared one, a home written with "~", a dotted login; and a name like a common word is not cut
// in the system's paths nor a site's.
TEST_F(Limpieza, LaCuentaDondeNombraAlUsuario) {
    detalle::fijar_usuario_local("/home/ana", "ana");
    const Caso personales[] = {
        {"host ana-thinkpad-x1 up", "host [usuario]-thinkpad-x1 up"},
        {"socket /tmp/ana-tirk/s", "socket /tmp/[usuario]-tirk/s"},
        {"ls ~ana/notas", "ls ~[usuario]/notas"},
        {"login ana.garcia ok", "login [usuario] ok"},
        {"/media/ana/USB y /run/user/ana/x", "/media/[usuario]/USB y /run/user/[usuario]/x"},
        {"/srv/ana/x /mnt/ana /data/ana/f /export/ana /nfs/ana /scratch/ana/y /net/ana",
         "/srv/[usuario]/x /mnt/[usuario] /data/[usuario]/f /export/[usuario] /nfs/[usuario] "
         "/scratch/[usuario]/y /net/[usuario]"},
        {"/srv/www/ana.html /srv/www/x", "/srv/www/ana.html /srv/www/x"},
    };
    comprobar_casos(personales);
    struct PorCuenta {
        std::string_view cuenta;
        Caso caso;
    };
    const PorCuenta comunes[] = {
        {"dev", {"/dev/shm y /dev/null ok", "/dev/shm y /dev/null ok"}},
        {"dev", {"/tmp/dev-x ~dev/ USER=dev", "/tmp/[usuario]-x ~[usuario]/ USER=[usuario]"}},
        {"user", {"GET /api/users/U12345 /api/user/7", "GET /api/users/[token] /api/user/7"}},
        {"users", {"GET /api/users/7 src/users.cpp", "GET /api/users/7 src/users.cpp"}},
        {"admin",
         {"/admin/panel https://h.example/admin/x", "/admin/panel https://h.example/admin/x"}},
        {"main", {"en main.cpp:12 y src/main/x.cpp", "en main.cpp:12 y src/main/x.cpp"}},
    };
    for (const auto& [cuenta, caso] : comunes) {
        detalle::fijar_usuario_local("/home/" + std::string(cuenta), cuenta);
        EXPECT_EQ(limpiar_texto(caso.entrada), caso.esperado) << cuenta;
    }
}

// An account named like a common word: the name goes as a path segment or a whole user field,
// and stays inside other words, so that a crash's group is the same on every machine.
TEST_F(Limpieza, UnaCuentaConNombreDePalabraComun) {
    const Caso casos[] = {
        {"--user-agent src/user.cpp:42 user_id=7 superuser",
         "--user-agent src/user.cpp:42 user_id=7 superuser"},
        {"/var/mail/user y USER=user, uid=1000(user) por user.",
         "/var/mail/[usuario] y USER=[usuario], uid=1000([usuario]) por [usuario]."},
        {"/home/user/x C:\\Users\\user\\y", "/home/[usuario]/x C:\\Users\\[usuario]\\y"},
    };
    detalle::fijar_usuario_local("/home/user", "user");
    comprobar_casos(casos);
    // The crash's location is its group: it reads the same whatever the account is called.
    const std::string_view lugar = "src/user.cpp:42:7 en main --user-agent";
    const auto aqui = limpiar_texto(lugar);
    detalle::fijar_usuario_local("/home/zqx", "zqx");
    EXPECT_EQ(limpiar_texto(lugar), aqui);
    EXPECT_EQ(aqui, lugar);
}

// The signal handler's line buffers hold 8,192 bytes; a secret the cut goes through leaves
// nothing of itself readable.
TEST_F(Limpieza, UnSecretoCortadoPorElTopeDeLinea) {
    const std::string_view secretos[] = {
        "ana.maria@ejemplo.com",
        "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQ",
        "Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Jh1Gf0Ed",
        "trkp_abcdefghijklmnop",
    };
    static detalle::TextoFijo<detalle::kTopeLineaFija> linea;
    static detalle::TextoFijo<detalle::kTopeLineaFija> palabras;
    static detalle::TextoFijo<2 * detalle::kTopeLineaFija> salida;
    for (const auto secreto : secretos) {
        for (std::size_t dentro = 3; dentro + 1 < secreto.size(); ++dentro) {
            std::string texto(detalle::kTopeLineaFija - dentro - 1, 'x');
            texto += ' ';
            texto += secreto;
            texto += " fin\nsigue";
            linea.clear();
            palabras.clear();
            salida.clear();
            detalle::limpiar_lineas(texto, linea, palabras, salida);
            const auto fuera = salida.vista();
            EXPECT_EQ(fuera.find(secreto.substr(0, dentro)), std::string_view::npos)
                << secreto << " cortado tras " << dentro;
            EXPECT_TRUE(fuera.ends_with("\nsigue")) << secreto;
        }
    }
}

// Whether `texto` is valid UTF-8 throughout.
bool es_utf8(std::string_view texto) {
    while (!texto.empty()) {
        const auto largo = detalle::largo_utf8(texto);
        if (largo == 0) return false;
        texto.remove_prefix(largo);
    }
    return true;
}

// Where the fixed line storage cuts, it cuts on a word, so on a character, whether the line was
// long to start with or the markers of its folders made it so; "[token]" says so.
TEST_F(Limpieza, ElTopeDeLineaCortaEnUnaPalabraYLoDice) {
    static detalle::TextoFijo<detalle::kTopeLineaFija> linea;
    static detalle::TextoFijo<detalle::kTopeLineaFija> palabras;
    static detalle::TextoFijo<2 * detalle::kTopeLineaFija> salida;
    const auto limpiar = [&](const std::string& texto) {
        linea.clear();
        palabras.clear();
        salida.clear();
        detalle::limpiar_lineas(texto, linea, palabras, salida);
        return std::string(salida.vista());
    };
    // A blank in the last bytes, after a word of two-byte characters.
    for (std::size_t relleno = 0; relleno < 12; ++relleno) {
        const auto blanco = detalle::kTopeLineaFija - 1 - relleno;
        std::string texto(blanco % 2, 'x');
        while (texto.size() < blanco) texto += "\xC3\xA9";
        texto += " hunter2secret";
        const auto limpio = limpiar(texto);
        EXPECT_TRUE(es_utf8(limpio)) << relleno;
        EXPECT_TRUE(limpio.ends_with("[token]")) << relleno;
        EXPECT_EQ(limpio.find("hun"), std::string::npos) << relleno;
    }
    // A secret in each shape a keep once let through, cut by the storage at each of its bytes.
    const std::pair<std::string_view, std::string_view> secretos[] = {
        {"maria@192.168.1.20", "maria"},
        {"md5=5f4dcc3b5aa765d61d8327deb882cf99", "5f4d"},
        {"invite=CorrectHorseBatteryStaple9", "Corr"},
        {R"({"id":"{550e8400-e29b-41d4-a716-446655440000}"})", "550e"},
        {"https://h.example/join/CorrectHorseBattery42", "Corr"},
    };
    for (const auto& [secreto, parte] : secretos) {
        for (std::size_t dentro = 1; dentro < secreto.size(); ++dentro) {
            std::string texto(detalle::kTopeLineaFija - dentro - 1, 'x');
            texto += ' ';
            texto += secreto;
            texto += " fin";
            const auto limpio = limpiar(texto);
            EXPECT_EQ(limpio.find(parte), std::string::npos)
                << secreto << " cortado tras " << dentro;
            EXPECT_TRUE(limpio.ends_with("[token]")) << secreto << " cortado tras " << dentro;
        }
    }
    // Folders whose account name the longer marker replaces, past the storage's end.
    std::string carpetas;
    while (carpetas.size() < detalle::kTopeLineaFija - 30) carpetas += "/home/a/x ";
    carpetas += "lucia.mendez@example.com\nsigue";
    const auto limpio = limpiar(carpetas);
    EXPECT_TRUE(limpio.ends_with("[token]\nsigue")) << limpio.substr(limpio.size() - 40);
    EXPECT_EQ(limpio.find("lucia"), std::string::npos);
}

// The rules themselves over the whole of `texto`: the public functions read no further than the
// bound.
std::string limpiar_sin_tope(std::string_view texto) {
    std::string linea;
    std::string palabras;
    std::string limpio;
    detalle::limpiar_lineas(texto, linea, palabras, limpio);
    return limpio;
}

// Many of them on one line, and a line of 4 MiB: every cut is made, and nothing else moves.
TEST_F(Limpieza, LineasLargasDeSecretos) {
    std::string entrada;
    std::string esperado;
    for (int vuelta = 0; entrada.size() < (4U << 20); ++vuelta) {
        const auto& caso = kPorClase[static_cast<std::size_t>(vuelta) % std::size(kPorClase)];
        // A line break, and a bearer credential, which runs to the end of its line.
        if (caso.entrada.find('\n') != std::string_view::npos ||
            caso.entrada.find("bearer") != std::string_view::npos) {
            continue;
        }
        entrada += caso.entrada;
        entrada += " | ";
        esperado += caso.esperado;
        esperado += " | ";
    }
    const auto limpio = limpiar_sin_tope(entrada);
    ASSERT_EQ(limpio.size(), esperado.size());
    EXPECT_TRUE(limpio == esperado);
    EXPECT_EQ(limpio.find("hunter2"), std::string::npos);
    EXPECT_EQ(limpio.find("ejemplo"), std::string::npos);
}

// Texts of 1 to 8 MiB, each one shape over and over: what was cut in one is cut in all of them
// up to the bound, what was kept is kept, and "[token]" stands for the rest. An address's path
// of short words and ids, with blanks and without, once took hours.
TEST_F(Limpieza, TextosLargosDeUnaFormaRepetida) {
    struct Forma {
        std::string_view trozo;
        std::string_view limpio;
    };
    const Forma formas[] = {
        {"/a/12345", "/a/[token]"},
        {"/a/12345 ", "/a/[token] "},
        {"x+trkp_abc", "x+[token]"},
        {"unlock phrase: CopperLanternHarbor58Violet\n", "unlock phrase: [token]\n"},
        {"backup codes: CopperLanternHarbor58Violet, MarbleFalconRiver73Amber ",
         "backup codes: [token], [token] "},
        {"ana.ruiz@files.example.org:/home/x ", "[correo] "},
        {"reset_password_required=hunter2 ", "reset_password_required=[token] "},
        {"version 2.0 build 5f4dcc3b5aa765d61d8327deb882cf99\n", "version 2.0 build [token]\n"},
        {"vkCreateDevice: VkPhysicalDeviceVulkan12Features\n",
         "vkCreateDevice: VkPhysicalDeviceVulkan12Features\n"},
    };
    for (const auto& [trozo, limpio] : formas) {
        for (const std::size_t tamano : {std::size_t{1} << 20, std::size_t{8} << 20}) {
            std::string texto;
            texto.reserve(tamano + trozo.size());
            while (texto.size() < tamano) texto += trozo;
            const auto salida = limpiar_texto(texto);
            EXPECT_LE(salida.size(), detalle::kTopeLimpieza * 2) << trozo;
            EXPECT_TRUE(salida.ends_with("[token]")) << trozo;
            // Every whole repetition before the bound's cut comes out as it should.
            std::string esperado;
            while (esperado.size() + limpio.size() < salida.size() / 2) esperado += limpio;
            EXPECT_TRUE(salida.starts_with(esperado)) << trozo << ": " << salida.substr(0, 200);
        }
    }
}

// A text past the bound is scrubbed up to the blank before it; "[token]" stands for the rest, so
// that a secret across the bound leaves nothing of itself, however each function is called.
TEST_F(Limpieza, UnTextoMasLargoQueElTopeSeCortaEnUnBlanco) {
    std::string texto;
    texto.reserve(detalle::kTopeLimpieza + 64);
    while (texto.size() + 8 < detalle::kTopeLimpieza - 4) texto += "palabra ";
    texto += "\nsigue ana.garcia@ejemplo.com y más";
    ASSERT_GT(texto.size(), detalle::kTopeLimpieza);
    using Limpiar = std::string (*)(std::string_view);
    for (const Limpiar limpiar : {Limpiar{limpiar_texto}, Limpiar{limpiar_tokens_y_correos},
                                  Limpiar{limpiar_linea}, Limpiar{limpiar_carpetas_de_usuario}}) {
        const auto limpio = limpiar(texto);
        EXPECT_LE(limpio.size(), detalle::kTopeLimpieza + 8);
        EXPECT_TRUE(limpio.ends_with(" [token]")) << limpio.substr(limpio.size() - 40);
        EXPECT_EQ(limpio.find("ana"), std::string::npos);
        EXPECT_TRUE(limpio.starts_with("palabra palabra "));
    }
}

// The shapes that once made a rule look back over the text for each at sign: their words stay
// as they are, and a mailbox at their end still goes.
TEST_F(Limpieza, PalabrasDeMuchasArrobas) {
    std::string arrobas;
    std::string menciones = "[";
    for (int n = 0; n < 20000; ++n) {
        arrobas += "a@";
        menciones += R"("@ana",)";
    }
    EXPECT_EQ(limpiar_texto(arrobas), arrobas);
    EXPECT_EQ(limpiar_sin_tope(menciones), menciones);
    EXPECT_EQ(limpiar_texto(arrobas + "li.wei@163.com ya"), "[correo] ya");
}

TEST_F(Limpieza, CarpetasDeUsuarioGuardanCadaByteDeLosFinalesDeLinea) {
    EXPECT_EQ(limpiar_carpetas_de_usuario("en /home/ana\r\ny C:\\Users\\bo b\\x\n"),
              "en /home/[usuario]\r\ny C:\\Users\\[usuario]\\x\n");
    // Only folders: words stay for the word rules.
    EXPECT_EQ(limpiar_carpetas_de_usuario("ana@x.com"), "ana@x.com");
}

}  // namespace
}  // namespace tirk

namespace tirk {
namespace {

// The signal handler writes JSON strings by hand; what is not UTF-8 must not reach the file.
TEST_F(Limpieza, SecuenciasUtf8) {
    const std::pair<std::string_view, std::size_t> casos[] = {
        {"a", 1},
        {"ñx", 2},
        {"€", 3},
        {"😀", 4},
        {"\xC3", 0},
        {"\x80", 0},
        {"\xC0\xAF", 0},
        {"\xE2\x82", 0},
        {"\xED\xA0\x80", 0},
        {"\xF4\x90\x80\x80", 0},
        {"\xFF", 0},
        {"", 0},
    };
    for (const auto& [texto, largo] : casos) {
        EXPECT_EQ(detalle::largo_utf8(texto), largo) << testing::PrintToString(texto);
    }
}

}  // namespace
}  // namespace tirk
