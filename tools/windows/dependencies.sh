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
recipe=2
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

# What of OpenSSL the program uses: TLS 1.2 and 1.3 clients (libcurl, the chat's WebSocket) with
# RSA, EC and X25519 keys, AES-GCM and ChaCha20-Poly1305, SHA-1 and SHA-2, and certificates from
# the Windows store. The rest is left out, and so is every way of loading code or settings at run
# time. The settings folder built in is the one OpenSSL's own Windows builds use, which only an
# administrator can write to: by default it would be this build's staging folder, a path that
# any user of a Windows machine may create, with an openssl.cnf in it that loads a module of
# their choosing into the program.
openssl_unused="no-aria no-bf no-blake2 no-camellia no-cast no-cmp no-cms no-comp no-ct no-des
  no-dgram no-dsa no-dtls no-ec2m no-idea no-md4 no-mdc2 no-nextprotoneg no-ocb no-ocsp no-rc2
  no-rc4 no-rfc3779 no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4 no-srp
  no-srtp no-ssl-trace no-ts no-ui-console no-whirlpool"
openssl_no_loading="no-autoload-config no-dso no-engine no-module no-legacy"

build_openssl() {  # source folder, prefix
  # shellcheck disable=SC2086  # the option lists split into words
  (cd "$1" &&
    CC=gcc-posix ./Configure mingw64 no-shared no-tests no-makedepend $openssl_unused \
      $openssl_no_loading --cross-compile-prefix="$host-" --prefix="$2" --libdir=lib \
      --openssldir="C:/Program Files/Common Files/SSL" &&
    make -j "$jobs" build_libs && make install_dev) >"$work/build.log" 2>&1 &&
    mkdir -p "$2/licenses" && cp "$1/LICENSE.txt" "$2/licenses/openssl.txt"
}

# libcurl's own makefile for GCC on Windows (lib/Makefile.mk with lib/config-win32.h): no
# configure script, whose hundreds of checks took longer than the build itself. HTTP and HTTPS
# over OpenSSL only, proxies included; no other protocol, no compression or name library, none
# of what the program leaves unused (cookies, forms, HSTS, alternative services, DNS over HTTPS,
# .netrc, authentication beyond Basic), and no OpenSSL settings file (the makefile's default).
curl_unused="-DHTTP_ONLY -DCURL_DISABLE_COOKIES -DCURL_DISABLE_MIME -DCURL_DISABLE_NETRC
  -DCURL_DISABLE_DOH -DCURL_DISABLE_ALTSVC -DCURL_DISABLE_HSTS -DCURL_DISABLE_CRYPTO_AUTH
  -DCURL_DISABLE_NTLM -DCURL_DISABLE_PROGRESS_METER -DCURL_DISABLE_SHUFFLE_DNS
  -DCURL_DISABLE_GETOPTIONS"

build_curl() {  # source folder, prefix (which holds OpenSSL already)
  # CC, CFLAGS and CPPFLAGS come from the environment, where the makefile adds to them.
  (cd "$1/lib" && mkdir -p "$host" &&
    CC=gcc-posix CFLAGS=-O2 CPPFLAGS="-DCURL_STATICLIB $(echo $curl_unused)" \
      make -f Makefile.mk -j "$jobs" CROSSPREFIX="$host-" CFG=-ssl-ipv6 OPENSSL_PATH="$2" \
      libcurl.a &&
    mkdir -p "$2/lib" "$2/include/curl" && cp libcurl.a "$2/lib/" &&
    cp ../include/curl/*.h "$2/include/curl/") >"$work/build.log" 2>&1 &&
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
