#!/usr/bin/perl
# pe_signing_layout.pl EXE...: lays each Windows program out as an
# Authenticode signature leaves it: its length a multiple of 8 (zeros added
# at the end) and its PE checksum right for its bytes. Signing appends the
# signature there and nothing else moves, so that removing the signature
# (osslsigncode remove-signature) gives back exactly these bytes: a signed
# program can be compared with an unsigned rebuild byte for byte.
use strict;
use warnings;

for my $path (@ARGV) {
    open(my $in, '<:raw', $path) or die "pe_signing_layout.pl: $path: $!\n";
    my $image = do { local $/; <$in> };
    close $in;
    die "pe_signing_layout.pl: $path: not a Windows program\n"
        if length($image) < 0x40 || substr($image, 0, 2) ne 'MZ';
    my $header = unpack('V', substr($image, 0x3C, 4));
    die "pe_signing_layout.pl: $path: not a Windows program\n"
        if $header > length($image) - 24 - 68 || substr($image, $header, 4) ne "PE\0\0";
    # The checksum is at the same place in 32- and 64-bit optional headers.
    my $checksum = $header + 24 + 64;

    $image .= "\0" x ((8 - length($image) % 8) % 8);
    substr($image, $checksum, 4) = "\0\0\0\0";
    my $sum = unpack('%64v*', $image);
    $sum = ($sum & 0xFFFF) + ($sum >> 16) while $sum >> 16;
    substr($image, $checksum, 4) = pack('V', ($sum + length($image)) & 0xFFFFFFFF);

    open(my $out, '>:raw', $path) or die "pe_signing_layout.pl: $path: $!\n";
    print $out $image;
    close $out or die "pe_signing_layout.pl: $path: $!\n";
}
