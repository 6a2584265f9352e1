#pragma once
// "zsactl plot SWEEPDIR --vars v(out)": the named vectors of every finished point of a sweep in
// one picture, a curve per point labelled with its values.
#include <ostream>
#include <string>
#include <vector>

#include "zsactl/gnuplot_script.h"

// Whether the path is a sweep's results folder (it holds the sweep's manifest).
bool IsSweepFolder(const std::string& path);

// gnuplot's commands for the overlay; notice, when given, says which points have no curve (they
// did not finish, or wrote no waveforms), or is empty. Throws CtlError (kExitUsage) without names
// or for a name that a point's raw file does not hold, and (kExitJobFailed) when no point has
// waveforms.
std::string SweepPlotScript(const std::string& sweepFolder, const std::vector<std::string>& names,
                            const PlotOutput& output, std::string* notice = nullptr);

// Draws it with gnuplot, as DrawRawFile draws a job's waveforms: the plot on out, the notice of
// the points left out on notes.
void DrawSweep(const std::string& sweepFolder, const std::vector<std::string>& names,
               const PlotOutput& output, std::ostream& out, std::ostream& notes,
               const std::string& gnuplot = "gnuplot");
