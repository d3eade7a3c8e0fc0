// SPDX-License-Identifier: BSD-2-Clause
#include "abi/manifest.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace zr::test {

namespace {

// Loads the manifest into rows and computes the hashes that its last column holds. read_manifest
// takes one line at a time, splits it at the tabs, checks the fields against the row's kind and
// stops at the first row that breaks a rule, with the path and line number in the message.
std::vector<std::string> split_tabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    // An empty field between two tabs is kept, but a tab at the end of the line adds no empty last
    // field.
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

bool is_hash(const std::string &s)
{
    if (s.size() != 16)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

bool read_manifest(const std::string &path, std::vector<ManifestRow> &rows, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::set<std::string> seen;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before the skip, so comments and blank lines keep the numbers in step with the
        // file.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        const auto f = split_tabs(line);
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (f.size() != 5) {
            error = where + "expected 5 tab-separated fields";
            return false;
        }
        ManifestRow row{f[0], f[1], -1, f[3], f[4], number};
        if (row.kind != "func" && row.kind != "object" && row.kind != "record") {
            error = where + "kind must be func, object or record";
            return false;
        }
        if (f[2] != "-")
            row.size = std::stol(f[2]);
        const bool sized = row.kind != "func";
        // An object or record with "-" still has -1 here and fails, as does one of size 0.
        if (sized != (row.size > 0)) {
            error = where + "size must be given for objects and records only";
            return false;
        }
        const bool object = row.kind == "object";
        if (object ? (row.access != "rw" && row.access != "ro") : row.access != "-") {
            error = where + "access must be rw or ro for objects, - otherwise";
            return false;
        }
        // An object's hash may be "-" only until it is first recorded; the
        // contents test fails on it.
        if (row.hash != "-" && (!object || !is_hash(row.hash))) {
            error = where + "hash must be 16 hex digits for objects, - otherwise";
            return false;
        }
        // Names are unique across all kinds: a func and a record cannot share one.
        if (!seen.insert(row.name).second) {
            error = where + "duplicate name " + row.name;
            return false;
        }
        // Rows are appended, and those before a bad row stay in the vector when the result is
        // false.
        rows.push_back(row);
    }
    return true;
}

std::string fnv1a64_hex(const std::vector<uint8_t> &bytes)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (uint8_t b : bytes) {
        h ^= b;
        // The product wraps modulo 2^64, as the hash requires; empty input returns the starting
        // value, cbf29ce484222325.
        h *= 0x100000001b3ULL;
    }
    char buf[17];
    // Zero padding keeps the 16 digits that is_hash demands.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace zr::test
