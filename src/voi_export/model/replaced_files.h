// The files of an earlier series that the user agreed to replace when a save asked about them ("Files
// exist with given prefix ... Delete all of them?", "Output files already exist ... Delete before
// saving?"). They are listed when the question is asked and carried to the save: they leave the folder
// in the commit of the new series, with the earlier files the save itself replaces, and stay where they
// are when the save fails, is stopped or cancelled, or is ended before its commit.
#pragma once

#include <string>
#include <vector>

struct ReplacedFiles {
  std::string stem;                // the folder and prefix they were listed under ("" none)
  std::vector<std::string> paths;  // the images of every type found, the log and the side files

  bool Covers(const std::string& outputStem) const { return !stem.empty() && stem == outputStem; }
};
