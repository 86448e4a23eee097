#!/usr/bin/perl
# Writes what is installed beside the program and made from its own texts, so that none of it
# can drift from the program: the man page, from a template (packaging/tarnwick.1.in) and the
# program's help, and its bash, zsh and fish completion scripts.
#
# Usage: perl tools/gen_program_docs.pl PROGRAM VERSION TEMPLATE FOLDER
#   PROGRAM   the built program, run for its texts
#   VERSION   the version the build gives the package; the program must say the same
#   FOLDER    receives NAME.1 and completions/: NAME (bash), _NAME (zsh) and NAME.fish
#
# The template's lines @SYNOPSIS@, @COMMANDS@ and @OPTIONS@ are replaced by what the help says;
# @VERSION@ and @DATE@ (SOURCE_DATE_EPOCH, else today) anywhere.
use strict;
use warnings;
use File::Path qw(make_path);
use File::Temp ();
use POSIX qw(strftime);

@ARGV == 4 or die "usage: $0 PROGRAM VERSION TEMPLATE FOLDER\n";
my ($program, $version, $template, $folder) = @ARGV;

# The program checks that ffmpeg is on the search path before it prints anything; here it only
# has to print its help, so a stand-in that is never run satisfies it.
my $stand_in = File::Temp->newdir();
open(my $stub, '>', "$stand_in/ffmpeg") or die "$stand_in/ffmpeg: $!\n";
print $stub "#!/bin/sh\nexit 1\n";
close($stub);
chmod(0755, "$stand_in/ffmpeg") or die "$stand_in/ffmpeg: $!\n";
$ENV{PATH} = "$stand_in:$ENV{PATH}";

sub run_program {
  my @args = @_;
  open(my $out, '-|', $program, @args) or die "$program: $!\n";
  local $/;
  my $text = <$out> // '';
  close($out) or die "'$program @args' failed (status $?)\n";
  return $text;
}

# A help text: its description, then blocks under headings ("Usage:", "Flags:", ...), each a
# list of lines without their indentation.
sub parse_help {
  my ($text) = @_;
  my %help = (description => '', blocks => {});
  my $heading;
  for my $line (split /\n/, $text) {
    if ($line =~ /^(\S[^:]*):$/) {
      $heading = $1;
      $help{blocks}{$heading} = [];
    } elsif (defined $heading && $line =~ /^\s+(\S.*)$/) {
      push @{$help{blocks}{$heading}}, $1;
    } elsif (!defined $heading && $line ne '') {
      $help{description} .= ($help{description} eq '' ? '' : "\n") . $line;
    } elsif ($line eq '') {
      undef $heading if defined $heading && @{$help{blocks}{$heading}};
    }
  }
  return \%help;
}

# Text for roff: backslashes escaped, no line taken for a request.
sub roff {
  my ($text) = @_;
  $text =~ s/\\/\\e/g;
  $text =~ s/^([.'])/\\&$1/mg;
  return $text;
}

# Options and command words, whose hyphens are minus signs.
sub literal {
  my ($text) = @_;
  $text = roff($text);
  $text =~ s/-/\\-/g;
  return $text;
}

# "name  description" lines of an "Available Commands:" or "Flags:" block.
sub entries {
  my ($lines) = @_;
  map { /^(\S+(?: \S+)*)\s{2,}(.*)$/ ? [$1, $2] : [$_, ''] } @{$lines // []};
}

sub tagged_paragraph {
  my ($tag, $text) = @_;
  return ".TP\n$tag\n" . roff($text) . "\n";
}

sub flags_roff {
  my (@flags) = @_;
  my $roff = '';
  for my $flag (@flags) {
    my ($names, $type) = $flag->[0] =~ /^(-[^\s,]+(?:, -\S+)?)(?: (\S+))?$/
      or die "unexpected option line: $flag->[0]\n";
    my $tag = join(', ', map { '\fB' . literal($_) . '\fR' } split(/, /, $names));
    $tag .= ' \fI' . roff($type) . '\fR' if defined $type;
    $roff .= tagged_paragraph($tag, $flag->[1]);
  }
  return $roff;
}

my $version_text = run_program('--version');
$version_text =~ /^\S+ v(\S+)/ && $1 eq $version
  or die "the program says '" . (split /\n/, $version_text)[0] . "', the build says $version\n";

my $root = parse_help(run_program('--help'));
for my $block ('Usage', 'Available Commands', 'Flags') {
  $root->{blocks}{$block} or die "the program's help has no '$block:' block any more\n";
}
my ($name) = $root->{blocks}{Usage}[0] =~ /^(\S+)/;
my %summaries = map { $_->[0] => $_->[1] } entries($root->{blocks}{'Available Commands'});
my @commands = sort keys %summaries;
my %helps = map { $_ => parse_help(run_program('help', $_)) } @commands;

# Each command's usage lines, but not the root's "[command]" line: the commands have their own.
my @usage = grep { !/\[command\]$/ } @{$root->{blocks}{Usage}};
push @usage, @{$helps{$_}{blocks}{Usage}} for @commands;
my $synopsis = join(".br\n", map {
  my ($words, $rest) = /^([^\[]*?)\s*(\[.*)?$/;
  '.B ' . literal($words) . "\n" . (defined $rest ? roff($rest) . "\n" : '')
} @usage);

# A command with commands of its own (completion) is one entry naming them all.
my $commands = '';
for my $command (@commands) {
  my @subs = map { $_->[0] } entries($helps{$command}{blocks}{'Available Commands'});
  my $words = @subs ? "$command " . join('|', @subs) : $command;
  $commands .= tagged_paragraph('.B ' . literal($words), $summaries{$command});
}

# The root's options, then each command's own (its inherited ones are the root's).
my $options = flags_roff(entries($root->{blocks}{Flags}));
for my $command (@commands) {
  my $help = $helps{$command};
  my @own = grep { $_->[0] !~ /--help$/ } entries($help->{blocks}{Flags});
  next unless @own;
  $options .= '.SS "' . roff("$name $command") . "\"\n";
  $options .= roff($help->{description}) . "\n"
    unless $help->{description} eq $summaries{$command};
  $options .= flags_roff(@own);
}

sub write_file {
  my ($path, $text) = @_;
  open(my $out, '>', $path) or die "$path: $!\n";
  print $out $text;
  close($out) or die "$path: $!\n";
}

my $date = strftime('%Y-%m-%d', gmtime($ENV{SOURCE_DATE_EPOCH} // time));
open(my $in, '<', $template) or die "$template: $!\n";
my $page = do { local $/; <$in> };
close($in);
$page =~ s/^\.\\".*\n//mg;  # the template's own comments
my %generated = (SYNOPSIS => $synopsis, COMMANDS => $commands, OPTIONS => $options);
$page =~ s/^\@(SYNOPSIS|COMMANDS|OPTIONS)\@\n/$generated{$1}/mg;
$page =~ s/\@VERSION\@/$version/g;
$page =~ s/\@DATE\@/$date/g;
$page =~ /\@[A-Z]+\@/ and die "$template: unknown placeholder $&\n";

make_path("$folder/completions");
write_file("$folder/$name.1", $page);
my %completions = (bash => $name, zsh => "_$name", fish => "$name.fish");
while (my ($shell, $file) = each %completions) {
  write_file("$folder/completions/$file", run_program('completion', $shell));
}
