#!/usr/bin/env bash
# The rules of ARQUITECTURA.md that a search can check, beside the layer check of capas.sh. Each
# names the only files allowed to do the thing directly: the helpers everything else goes
# through. No other file is exempt.
set -euo pipefail
cd "$(dirname "$0")/.."

fallos=0
# regla <what the rule says> <extended regex> <allowed files, as a regex of paths>
#       [<a regex of the lines that keep the rule another way>]
regla() {
  local regla=$1 patron=$2 permitidos=$3 conformes=${4:-'^$'}
  local hallados
  hallados=$(grep -rnE --include='*.cpp' --include='*.hpp' "$patron" comun plataforma src |
    grep -vE '^[^:]*:[0-9]+:[[:space:]]*//' |
    grep -vE "^($permitidos):" | grep -vE "$conformes" || true)
  if [[ -n $hallados ]]; then
    echo "reglas: $regla"
    sed 's/^/  /' <<<"$hallados"
    fallos=1
  fi
}

regla "threads are started by lanzar_hilo (comun/hilos.hpp), which names them and gives them a signal stack" \
  'std::j?thread[[:space:]]*[({]|std::j?thread[[:space:]]+[a-z_]+[[:space:]]*[({]|pthread_create' \
  'comun/hilos\.cpp'
regla "every thread has a name, which its crash report and the system's tools show" \
  'lanzar_hilo[[:space:]]*\([[:space:]]*(""|\{\})' \
  '^$'
regla "GLib memory is held by the owning pointers of plataforma/gtk/glib.hpp (in the web process extension, of its propios.hpp)" \
  '\b(g_free|g_object_unref|g_variant_unref|g_bytes_unref|g_error_free|g_strfreev|g_main_loop_unref|g_hash_table_unref|g_list_free(_full)?|g_key_file_free)[[:space:]]*\(' \
  'plataforma/gtk/glib\.hpp|plataforma/gtk/extension/propios\.hpp'
regla "signals and main-loop sources are connected through the helpers of plataforma/gtk/glib.hpp (in the web process extension, of its propios.hpp)" \
  '\b(g_signal_connect[a-z_]*|g_timeout_add[a-z_]*|g_idle_add[a-z_]*|g_child_watch_add[a-z_]*)[[:space:]]*\(' \
  'plataforma/gtk/glib\.hpp|plataforma/gtk/extension/propios\.hpp'
regla "the view never evaluates script in a page, which WebKit counts as the user's gesture: the program's own looks and scripts go through the web process extension (extension/vista.hpp)" \
  '\bwebkit_web_view_(evaluate_javascript|run_javascript|call_async_javascript_function)[a-z_]*[[:space:]]*\(' \
  '^$'
regla "a file-descriptor source calls its function through a_salvo" \
  '\bg_unix_fd_add[a-z_]*[[:space:]]*\(' \
  'plataforma/gtk/glib\.hpp' 'a_salvo<'
regla "files are written through the writers of comun/archivo.hpp" \
  'std::(o|)fstream\b|\bfopen[[:space:]]*\(' \
  'comun/archivo\.cpp'
regla "time comes from the injectable clock of comun/reloj.hpp" \
  '(steady_clock|system_clock|high_resolution_clock)::now[[:space:]]*\(' \
  'comun/reloj\.(cpp|hpp)'
regla "JSON from outside is read through the record reader of comun/esquema.hpp, never by testing its types by hand" \
  '(\.|->)(is_(object|array|string|boolean|number[a-z_]*)[[:space:]]*\(|(template[[:space:]]+)?get(_ref|_ptr)?<|get_to[[:space:]]*\()' \
  "comun/json[^/]*|comun/esquema[^/]*"
exit $fallos
