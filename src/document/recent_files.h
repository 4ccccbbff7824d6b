// The list of the eight datasets viewed last, kept in the registry section "RecentFiles" as string
// values "Last viewed file Nr 1" (newest) to "Last viewed file Nr 8". Each value is the opened image
// file's path followed at once by the digit count of its sequence number (0 for a single file), so that
// reopening finds the same series.
#pragma once

#include <string>
#include <vector>

inline constexpr int kRecentFileSlots = 8;

// Reads slots 1, 2, ... until one is missing or `n` were read (each at most 254 characters).
std::vector<std::string> ReadRecentFiles(int n);

// Records an opened dataset: a dataset already in the list keeps its place; a new one goes to the top
// and the oldest beyond eight drops out. Paths and prefixes compare exactly, extensions without case.
void UpdateRecentFiles(const std::string& path, int digits);
