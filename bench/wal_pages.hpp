#pragma once
// Which tables and indexes a commit's pages belong to. The write-ahead log
// is emptied first; after the commit, its frame headers (plain even on an
// encrypted store) name the pages written, and the store's dbstat table
// names the table or index each page belongs to.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vx/db/store/sqlite.hpp"

namespace vx::bench {

// Empties the log, so that the frames in it afterwards are the next commits' own.
inline bool restart_log(vx::db::Connection& conn) {
  auto st = conn.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!st) return false;
  auto row = st->step();
  return row && *row && st->column_int64(0) == 0;
}

namespace detail {

inline std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace detail

// The pages in the log of the store at `db_path`: only the frames of its
// current generation (their salts are the log header's).
inline std::set<std::uint32_t> logged_pages(const std::string& db_path, std::size_t page_size) {
  std::set<std::uint32_t> pages;
  std::ifstream in(db_path + "-wal", std::ios::binary);
  std::vector<unsigned char> head(32), frame(24);
  if (!in.read(reinterpret_cast<char*>(head.data()), 32)) return pages;
  for (;;) {
    if (!in.read(reinterpret_cast<char*>(frame.data()), 24)) break;
    if (detail::be32(&frame[8]) != detail::be32(&head[16]) || detail::be32(&frame[12]) != detail::be32(&head[20]))
      break;
    pages.insert(detail::be32(&frame[0]));
    if (!in.seekg(static_cast<std::streamoff>(page_size), std::ios::cur)) break;
  }
  return pages;
}

// How many of `pages` each table or index holds ("free list" for pages that
// none does).
inline std::map<std::string, long long> pages_by_owner(vx::db::Connection& conn, const std::set<std::uint32_t>& pages) {
  std::map<std::string, long long> counts;
  auto st = conn.prepare("SELECT name, pageno FROM dbstat");
  if (!st) return counts;
  std::set<std::uint32_t> unowned = pages;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    const auto page = static_cast<std::uint32_t>(st->column_int64(1));
    if (unowned.erase(page) != 0) counts[st->column_text(0)] += 1;
  }
  if (!unowned.empty()) counts["free list"] += static_cast<long long>(unowned.size());
  return counts;
}

// The counts, largest first.
inline std::vector<std::pair<std::string, long long>> largest_first(const std::map<std::string, long long>& counts) {
  std::vector<std::pair<std::string, long long>> out(counts.begin(), counts.end());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

// The page size of the store.
inline std::size_t page_size(vx::db::Connection& conn) {
  auto st = conn.prepare("PRAGMA page_size");
  if (!st) return 4096;
  auto row = st->step();
  return row && *row ? static_cast<std::size_t>(st->column_int64(0)) : 4096;
}

}  // namespace vx::bench
