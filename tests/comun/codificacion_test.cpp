/*
 * Checks encodings and digests against fixed vectors, and random identifiers by their shape and by
 * not repeating. Base64 runs both ways, with a decoder that must refuse texts the encoder would
 * not write. The digest tests go through codificar_base64, so a broken encoder fails them as well.
 */
#include "comun/codificacion.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tirk {
namespace {

std::string como_texto(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(Base64, IdaYVueltaDeLosVectoresDelEstandar) {
    struct Caso {
        std::string bytes;
        std::string texto;
    };
    const Caso casos[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // The two characters where the standard and the URL-safe alphabets differ.
        {"\xFB\xEF\xFF", "++//"},
        {std::string("\0\x01\x89\xFE", 4), "AAGJ/g=="},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        // In "foob" the first three bytes give "Zm9v"; the 8 bits of 'b', 01100010, split into
        // 011000 ('Y') and 10 filled up to 100000 ('g'), and "==" completes the group of four.
        EXPECT_EQ(codificar_base64(caso.bytes), caso.texto);
        const auto vuelta = decodificar_base64(caso.texto);
        ASSERT_TRUE(vuelta.has_value());
        EXPECT_EQ(como_texto(*vuelta), caso.bytes);
    }
}

TEST(Base64, LaDecodificacionEsEstricta) {
    const char* malos[] = {
        "Zg",        // padding left out
        "Zg=",       // padding cut short
        "Zh==",      // stray bits in the last character ("Zg==" is canonical)
        "Zm9=",      // stray bits before one "="
        "Zm9v\n",    // a line break
        " Zm9v",     // white space
        "Zm 9v",     //
        "--__",      // the URL-safe alphabet
        "Zg==Zg==",  // data after the padding
        "====",      //
        "Z===",      //
        "Zm9v=",     //
        "Zm9\xC3\xA9",
    };
    for (const char* malo : malos) {
        SCOPED_TRACE(malo);
        // In "Zh==" the 'h' stands for 100001, whose last four bits belong to no byte and must be
        // 0. Accepting them would let two texts decode to the same bytes.
        EXPECT_FALSE(decodificar_base64(malo).has_value());
    }
}

TEST(Sha256, ResumenesConocidos) {
    struct Caso {
        std::string bytes;
        std::string base64;
    };
    const Caso casos[] = {
        // e3b0c442... and ba7816bf... in hexadecimal.
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.bytes);
        const auto resumen = resumen_sha256(caso.bytes);
        EXPECT_EQ(codificar_base64(resumen), caso.base64);
    }
    // The 56-byte case above needs a second 64-byte block for its padding and length; this one
    // fills 15625 blocks exactly, so its padding takes a block of its own.
    const std::string millon(1000000, 'a');
    EXPECT_EQ(codificar_base64(resumen_sha256(millon)),
              "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA=");
}

bool es_uuid_v4(const std::string& id) {
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // The size check above keeps these indexes in range. Position 14 is the version; position 19
    // starts with the variant bits 10, which leaves 8 to b.
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(Uuid, VersionCuatroEnMinusculasYSinRepetirseEntreHilos) {
    constexpr int kPorHilo = 2000;
    std::vector<std::vector<std::string>> por_hilo(4);
    std::vector<std::thread> hilos;
    for (auto& lista : por_hilo) {
        // Each thread fills a list of its own, in place before any thread starts, so no lock is
        // needed; the lists are read after the joins.
        hilos.emplace_back([&lista] {
            for (int i = 0; i < kPorHilo; ++i) {
                lista.push_back(nuevo_uuid_v4());
            }
        });
    }
    for (auto& h : hilos) {
        h.join();
    }
    std::set<std::string> vistos;
    for (const auto& lista : por_hilo) {
        for (const auto& id : lista) {
            ASSERT_TRUE(es_uuid_v4(id)) << id;
            vistos.insert(id);
        }
    }
    // A repeated id would leave fewer than 8000.
    EXPECT_EQ(vistos.size(), 4u * kPorHilo);
}

TEST(Secreto, HexadecimalDelLargoPedidoYNuncaElMismo) {
    std::set<std::string> vistos;
    for (int i = 0; i < 64; ++i) {
        const std::string s = secreto_hex(16);
        ASSERT_EQ(s.size(), 32u) << s;
        ASSERT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        vistos.insert(s);
    }
    // 16 bytes are 128 bits, so a repeat among 64 draws would point to a broken source, not to
    // chance.
    EXPECT_EQ(vistos.size(), 64u);
    EXPECT_EQ(secreto_hex(0), "");
}

}  // namespace
}  // namespace tirk
