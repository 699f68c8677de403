#pragma once

// What the download manager shares with the transfers it runs, so that a transfer needs no
// more of the manager: the log target, one for both, so that one download's story reads in
// one place; and the mark on a partial file, which a transfer sets and the manager's sweep
// reads.

#include <string_view>

namespace tirk {

inline constexpr std::string_view kObjetivoDescargasGestor = "tirk_lib::descargas_gestor";

// The mark a partial file carries on its open descriptor from its making (a user extended
// attribute): the start-up sweep removes only files that carry it, never one that is merely
// named like a partial file. Where the file system keeps no such attribute the file stays
// unmarked, and no sweep ever takes it. Unmarking is for the finished file.
bool marcar_parcial(int fd) noexcept;
void desmarcar_parcial(int fd) noexcept;

}  // namespace tirk
