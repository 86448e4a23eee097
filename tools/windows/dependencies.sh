#!/usr/bin/env bash
# OpenSSL and libcurl for the Windows build, cross-compiled with mingw-w64 from Debian's own
# source packages into a cache folder outside the checkout, so that every clone and CI run on
# the machine builds them once. The folder is named after the source versions: a new version
# (or a new recipe) builds a new folder, and an unchanged one is reused as it is.
#
# Usage: dependencies.sh CACHE_ROOT JOBS
# Prints the prefix (include/, lib/, licenses/) as its last line.
set -euo pipefail

cache_root=$1
jobs=${2:-2}
# Raise when the build steps below change, so that caches made the old way are not reused.
recipe=1
host=x86_64-w64-mingw32
sudo=$([ "$(id -u)" = 0 ] || echo sudo)

# deb-src entries for the very archives and suites apt already installs from.
sources_entry=/etc/apt/sources.list.d/tarnwick-deb-src.sources
# (The listing is read whole first: "grep -q" would close the pipe on apt-cache, and pipefail
# would then take the match for a miss.)
if ! grep -q '^Version:' <<<"$(apt-cache showsrc openssl curl 2>/dev/null || true)"; then
  if [ ! -f "$sources_entry" ]; then
    echo "Adding the Debian source entries ($sources_entry)" >&2
    entries=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
      sort -u)
    [ -n "$entries" ] || { echo "apt knows no archive to take sources from" >&2; exit 1; }
    {
      while read -r uri suite; do
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$uri" "$suite"
        printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n'
      done <<<"$entries"
    } | $sudo tee "$sources_entry" >/dev/null
  fi
  $sudo apt-get update -qq >&2
fi

# The source versions apt offers, newest first. Each package takes the newest one that is
# cached or can be fetched: an archive can list a version whose files it does not serve.
source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' |
    sort -u | sort -r -V
}
compiler_version=$("$host-gcc-posix" -dumpfullversion)
mkdir -p "$cache_root"
# One builder at a time per cache; a second one waits, then finds the folder complete.
exec 9>"$cache_root/.lock"
flock 9

work=$(mktemp -d "$cache_root/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT

# package version -> $work/package-src, Debian's patches applied. A version the archive did not
# serve is not asked for again for a day.
fetch() {
  local unavailable="$cache_root/.unavailable-$1-$2"
  if [ -n "$(find "$unavailable" -mmin -1440 2>/dev/null)" ]; then return 1; fi
  rm -rf "$work/$1-src" "$work/$1-download"
  mkdir -p "$work/$1-download"
  if (cd "$work/$1-download" && apt-get source --download-only -qq "$1=$2" >/dev/null 2>&1) &&
    dpkg-source -x --no-check "$work/$1-download/$1_$2.dsc" "$work/$1-src" >/dev/null 2>&1; then
    return 0
  fi
  touch "$unavailable"
  return 1
}

build_openssl() {  # source folder, prefix
  (cd "$1" &&
    CC=gcc-posix ./Configure mingw64 no-shared no-tests no-module no-legacy no-engine \
      --cross-compile-prefix="$host-" --prefix="$2" --libdir=lib &&
    make -j "$jobs" build_libs && make install_dev) >"$work/build.log" 2>&1 &&
    mkdir -p "$2/licenses" && cp "$1/LICENSE.txt" "$2/licenses/openssl.txt"
}

build_curl() {  # source folder, prefix (which holds OpenSSL already)
  # HTTP and HTTPS over OpenSSL only: no other protocol, compression or name library.
  (cd "$1" &&
    ./configure --host="$host" CC="$host-gcc-posix" --disable-shared --enable-static \
      --prefix="$2" --with-openssl="$2" --without-ca-bundle --without-ca-path \
      --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
      --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smtp \
      --disable-gopher --disable-mqtt --disable-smb --disable-manual --disable-docs \
      --without-zlib --without-brotli --without-zstd --without-libidn2 --without-libpsl \
      --without-nghttp2 --without-libssh2 --without-librtmp &&
    make -j "$jobs" -C lib && make -C lib install && make -C include install) \
    >"$work/build.log" 2>&1 &&
    cp "$1/COPYING" "$2/licenses/curl.txt"
}

prefix_for() {  # openssl version, curl version
  local name="openssl-$1-curl-$2-gcc-$compiler_version-r$recipe"
  echo "$cache_root/${name//[~+:]/_}"
}

# Prints the prefix of the newest pair that is cached or could be fetched and built.
cached_or_built() {
  for openssl_version in $(source_versions openssl); do
    for curl_version in $(source_versions curl); do
      prefix=$(prefix_for "$openssl_version" "$curl_version")
      if [ -f "$prefix/.complete" ]; then
        echo "$prefix"
        return 0
      fi
      fetch openssl "$openssl_version" || continue 2
      fetch curl "$curl_version" || continue
      staging=$work/prefix
      rm -rf "$staging"
      echo "Building OpenSSL $openssl_version for Windows (a few minutes, once)" >&2
      build_openssl "$work/openssl-src" "$staging" || { tail -40 "$work/build.log" >&2; exit 1; }
      echo "Building libcurl $curl_version for Windows (a few minutes, once)" >&2
      build_curl "$work/curl-src" "$staging" || { tail -40 "$work/build.log" >&2; exit 1; }
      touch "$staging/.complete" && mv "$staging" "$prefix" || exit 1
      echo "$prefix"
      return 0
    done
  done
  return 1
}

# Lists that name versions the archive no longer serves are refreshed once.
cached_or_built || { $sudo apt-get update -qq >&2 && cached_or_built; } ||
  { echo "No version of openssl and curl could be fetched with apt-get source" >&2; exit 1; }
