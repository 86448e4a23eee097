#!/usr/bin/perl
# Writes src/naming/transliteration_table.cc, the ASCII romanisation of every character from
# U+0080 to U+FFFF, from the data tables of Text::Unidecode (Debian: libtext-unidecode-perl).
#
# Usage: perl tools/gen_transliteration.pl [OUTPUT]
#   OUTPUT defaults to src/naming/transliteration_table.cc beside this script's folder.
#
# Each 256-character block becomes one string pool plus the end offset of every entry, all
# constexpr, so the table costs nothing at start-up. Blocks without any entry are left out.
use strict;
use warnings;
use FindBin;
use Text::Unidecode ();

my $output = shift // "$FindBin::Bin/../src/naming/transliteration_table.cc";

# Rows that file names rely on; they win over the library's data.
my %fixed_rows = (
  0x00E9 => 'e',       # é
  0x00FC => 'u',       # ü
  0x00C4 => 'A',       # Ä
  0x00DF => 'ss',      # ß
  0x00C6 => 'AE',      # Æ
  0x0153 => 'oe',      # œ
  0x0142 => 'l',       # ł
  0x0131 => 'i',       # ı
  0x03A9 => 'O',       # Ω
  0x0416 => 'Zh',      # Ж
  0x4E2D => 'Zhong ',  # 中
  0x20AC => 'EU',      # €
  0x00BD => '1/2',     # ½
  0x00A9 => '(c)',     # ©
  0x2026 => '...',     # …
  0x00AB => '<<',      # «
  0x201C => '"',       # “
  0x00A0 => ' ',       # no-break space
  0x3000 => ' ',       # ideographic space
  0xFF01 => '!',       # ！
  0x2122 => '',        # ™
  0xFFFD => '',        # replacement character
);

# The library marks characters it cannot romanise with "[?]"; here they have no entry.
sub entry_for {
  my ($text) = @_;
  return '' if !defined $text || $text eq '[?]' || $text eq '[?] ';
  die "non-ASCII entry: $text\n" if $text =~ /[^\x00-\x7F]/;
  return $text;
}

sub load_block {
  my ($block) = @_;
  my $file = sprintf('Text/Unidecode/x%02x.pm', $block);
  my ($path) = grep { -f "$_/$file" } @INC;
  die "cannot find $file in \@INC\n" unless defined $path;
  do "$path/$file" or die "cannot load $path/$file: " . ($@ || $!) . "\n";
  my $table = $Text::Unidecode::Char[$block];
  die "block $block of $path/$file does not have 256 entries\n"
    unless ref $table eq 'ARRAY' && @$table == 256;
  return $table;
}

# C++ string literal text: printable ASCII as is, the rest as three-digit octal escapes
# (octal escapes end after three digits, so a following digit cannot join them).
sub cpp_escape {
  my ($text) = @_;
  $text =~ s/([\\"?])/\\$1/g;
  $text =~ s/([^\x20-\x7E])/sprintf('\\%03o', ord $1)/ge;
  return $text;
}

my @blocks;  # [block number, pool rows, end offsets]
my @changed;
for my $block (0 .. 255) {
  my $table = load_block($block);
  my (@rows, @ends);
  my $pool_size = 0;
  my $any = 0;
  for my $row (0 .. 15) {
    my $row_text = '';
    for my $low ($row * 16 .. $row * 16 + 15) {
      my $cp = $block * 256 + $low;
      my $text = '';
      if ($cp >= 0x80) {
        my $library = entry_for($table->[$low]);
        $text = exists $fixed_rows{$cp} ? $fixed_rows{$cp} : $library;
        push @changed, sprintf('U+%04X "%s" -> "%s"', $cp, $library, $text) if $text ne $library;
      }
      $row_text .= $text;
      $pool_size += length $text;
      push @ends, $pool_size;
      $any = 1 if length $text;
    }
    push @rows, $row_text;
  }
  die sprintf("block %02X: pool too large for 16-bit offsets\n", $block) if $pool_size > 0xFFFF;
  push @blocks, [$block, \@rows, \@ends] if $any;
}

my $version = $Text::Unidecode::VERSION;
open my $out, '>', $output or die "cannot write $output: $!\n";
print $out <<"HEAD";
// ASCII romanisation table for U+0080..U+FFFF. Generated file: do not edit.
//
// Source: the data tables of Text::Unidecode $version by Sean M. Burke, free software under the
// same terms as Perl itself (the Artistic License or the GNU General Public License), with a few
// rows replaced by tools/gen_transliteration.pl. Characters the library marks as unknown
// ("[?]") have empty entries.
//
// Regenerate with: perl tools/gen_transliteration.pl
// clang-format off
#include "naming/transliteration_table.h"

#include <cstdint>

namespace tarnwick::naming {
namespace {

// One 256-character block: entry i is pool[ends[i - 1] .. ends[i]) (from 0 for i = 0).
struct Block {
  const char* pool;
  const std::uint16_t* ends;
};

HEAD

for my $b (@blocks) {
  my ($block, $rows, $ends) = @$b;
  my $name = sprintf('%02X', $block);
  print $out "// U+${name}00..U+${name}FF\n";
  print $out "constexpr char kPool$name\[\] =\n";
  for my $row (0 .. 15) {
    my $literal = cpp_escape($rows->[$row]);
    next if $literal eq '' && $row != 15;
    my $end = $row == 15 ? ';' : '';
    printf $out "    \"%s\"%s  // %02X%X0\n", $literal, $end, $block, $row;
  }
  print $out "constexpr std::uint16_t kEnds$name\[256\] = {\n";
  for my $row (0 .. 15) {
    print $out '    ', join(', ', @{$ends}[$row * 16 .. $row * 16 + 15]), ",\n";
  }
  print $out "};\n\n";
}

print $out "constexpr Block kBlocks[256] = {\n";
my %present = map { $_->[0] => 1 } @blocks;
for my $block (0 .. 255) {
  my $name = sprintf('%02X', $block);
  print $out $present{$block} ? "    {kPool$name, kEnds$name},\n" : "    {nullptr, nullptr},  // $name\n";
}
print $out <<'TAIL';
};

}  // namespace

std::string_view transliteration(char32_t codePoint) {
  if (codePoint < 0x80 || codePoint > 0xFFFF) return {};
  const Block& block = kBlocks[codePoint >> 8];
  if (block.ends == nullptr) return {};
  const unsigned index = codePoint & 0xFF;
  const std::uint16_t begin = index == 0 ? 0 : block.ends[index - 1];
  return {block.pool + begin, static_cast<std::size_t>(block.ends[index] - begin)};
}

}  // namespace tarnwick::naming
TAIL
close $out or die "cannot write $output: $!\n";

print STDERR "wrote $output: ", scalar(@blocks), " blocks; rows differing from the library:\n";
print STDERR "  $_\n" for @changed;
