#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Each seed is one flag byte (see fuzz/FuzzEntries.h) followed by a HEX text,
a container or a settings file. The enciphered seeds are made with the
korvcrypt of a build:

    python3 fuzz/corpus/make_seeds.py build/bin/korvcrypt
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def rec(ll, addr, tt, data):
    b = [ll, addr >> 8, addr & 0xFF, tt] + list(data)
    return ":" + "".join("%02X" % x for x in b) + "%02X" % ((0x100 - sum(b) % 256) % 256)


def data_rec(addr, data):
    return rec(len(data), addr, 0, data)


CFG = ":020000040030CA"
LOW = ":020000040000FA"
END = ":00000001FF"
PROGRAM = [data_rec(0, [0xEF, 0x04, 0xF0, 0x00]), data_rec(0x10, list(range(16))),
           data_rec(0x800, [0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC])]
CONFIG = [CFG, ":0E000000" + "".join("%02X" % x for x in range(0x21, 0x2F)) + "00", LOW]


def text(lines, eol="\r\n"):
    return "".join(l + eol for l in lines).encode("latin-1")


def write(target, name, flags, payload):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes([flags]) + payload)


def encipher(korvcrypt, plain):
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.hex"), os.path.join(d, "out.crp")
        with open(src, "wb") as f:
            f.write(plain)
        subprocess.run([korvcrypt, "encipher", src, dst], check=True)
        with open(dst, "rb") as f:
            return f.read()


def main():
    korvcrypt = sys.argv[1] if len(sys.argv) > 1 else "build/bin/korvcrypt"
    whole = PROGRAM + CONFIG + [data_rec(0x40, [1, 2, 3]), END]

    # HEX reader: byte 0 bit 0 = store the configuration records.
    write("hex_reader", "program_and_config", 1, text(whole))
    write("hex_reader", "config_skipped", 0, text(whole))
    write("hex_reader", "lower_case_lf", 1, text(whole, "\n").lower())
    write("hex_reader", "cr_line_ends", 1, text(whole, "\r"))
    write("hex_reader", "trailing_blanks", 0,
          text([PROGRAM[0], CFG + " \t", CONFIG[1] + "  ", LOW + "\t", PROGRAM[1], END + " "]))
    write("hex_reader", "bad_checksum", 1, text([PROGRAM[0], PROGRAM[1][:-1] + "0", END]))
    write("hex_reader", "ctrl_z_end", 1, text(PROGRAM) + b"\x1a\r\n\x1a")
    write("hex_reader", "id_and_eeprom_areas", 1,
          text(PROGRAM + [":020000040020DA", data_rec(0, [1, 2]), ":0200000400F00A", data_rec(0, [3]), END]))
    write("hex_reader", "longest_line", 1, text([data_rec(0x200, [0x3C] * 122), data_rec(0x300, [0x3C] * 123)]))
    write("hex_reader", "blank_lines_and_short_records", 1,
          text(["", "  ", PROGRAM[0], ":00000004FC", ":000000", END]))

    # Container: bit 0 modupd2520, bit 1 larger chip, bit 2 embedded image,
    # bit 3 plain text enciphered by the entry.
    plain = text(whole)
    write("container", "plain_crp_file", 0x08, plain)
    write("container", "plain_embedded_4620", 0x0C | 0x02, plain)
    write("container", "plain_embedded_2520", 0x0C | 0x01, plain)
    write("container", "plain_crp_2520_large_chip", 0x08 | 0x03, plain)
    write("container", "plain_bad_checksum", 0x0C, text([PROGRAM[0], PROGRAM[1][:-1] + "0", END]))
    write("container", "plain_empty", 0x08, b"")
    write("container", "enciphered_crp_file", 0x00, encipher(korvcrypt, plain))
    write("container", "enciphered_embedded", 0x06, encipher(korvcrypt, plain + b"\r\n\x1a"))
    write("container", "enciphered_short_tail", 0x00, encipher(korvcrypt, plain[:-1]))
    write("container", "three_bytes", 0x04, b"\x01\x02\x03")

    # Settings: bit 0 modupd2520, bit 1 update path ".bin", bits 2-7 values.
    sample = ("[FormConfig]\r\nConfigWrite[0]=165\r\nConfigWrite[1]=300\r\nConfigWrite[13]=7\r\n"
              "[Form_Param]\r\nEdit1=d:\\fw\\update.hex\r\nEdit2=d:\\fw\\boot4620.hex\r\n"
              "Edit5=d:\\fw\\boot452.crp\r\nConfigChip=0x2A\r\nAdrLpt=956\r\n").encode("latin-1")
    write("settings", "workshop_file", 0x00, sample)
    write("settings", "workshop_file_bin_2520", 0x03 | (5 << 2), sample.replace(b"\r\n", b"\n"))
    write("settings", "config_keys_written", 0x02 | (9 << 2), sample)
    write("settings", "bare_cr", 0x10, b"[Form_Param]\r\nConfigChip=12\r\nEdit2=/home/op/Boot.CRP\r")
    write("settings", "old_mac", 0x02, b"[FormConfig]\rConfigWrite[2]=1\r[Form_Param]\rAdrLpt=0x278\r")
    write("settings", "bom_duplicates_comments", 0x24,
          b"\xef\xbb\xbf[Form_Param]\r\n; comment\r\nEdit2=first\r\n  edit2 = second \r\n\r\n"
          b"[form_param]\r\nEdit5=later\r\n[Other]\r\nEdit2=other section\r\nAdrLpt=1\r\n")
    write("settings", "empty", 0x00, b"")
    write("settings", "no_sections_no_final_end", 0x08, b"Edit2=outside\r\n[Tail]\r\nx=1")
    write("settings", "mixed_line_ends", 0xFC,
          b"[A]\nk=v\r\n[Form_Param]\r\nEdit1 = \"quoted\"\n\rNoEquals\r;Edit5=c\r\n[FormConfig]\nConfigWrite[13]=x")


    # Batch command line: bit 0 modupd2520; the arguments separated by NUL.
    def args(target, name, flags, parts):
        write(target, name, flags, b"\0".join(p if isinstance(p, bytes) else p.encode() for p in parts))
    boot = "--boot=/opt/korv/Boot4620.HEX"
    b = "batch_command_line"
    args(b, "produce_4620", 0, ["produce", "--serial=1234", boot, "--simulate=usb,PIC18F4620,blank", "--json"])
    args(b, "produce_2520", 1, ["produce", "--simulate=lpt,PIC18F252,blank", "--trace=/tmp/t.vcd"])
    args(b, "update_loader_stops", 0, ["update", "--simulate=lpt,PIC18F452,loader-stops=3,unplug=100"])
    args(b, "update_on_2520", 1, ["update", "--simulate"])
    args(b, "config_write_mode", 0, ["config", "write", "--mode=2", "--simulate=worn"])
    args(b, "config_without_verb", 1, ["config", "--mode=1"])
    args(b, "id_write_words", 0, ["id", "write", "--words=04D2,2805,FFFF", "--simulate=protected"])
    args(b, "id_write_serial", 1, ["id", "write", "--serial=65537", "--allow-repeat"])
    args(b, "read_write_verify", 0, ["read", "module.hex", "--json"])
    args(b, "journal_listing", 0, ["journal", "--csv", "--since=2024-05-01 10:22", "--serial=77"])
    args(b, "help_and_version", 1, ["--help", "--version"])
    args(b, "unicode_and_bad_bytes", 0, ["write", "прошивка.hex", b"--simulate=usb,\xff\xfe,\x01\x7f",
                                         b"\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf"])
    args(b, "window_options", 0, ["--production", "--simulate=usb"])


if __name__ == "__main__":
    main()
