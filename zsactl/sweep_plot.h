#pragma once
// "zsactl plot SWEEPDIR --vars v(out)": the named vectors of every finished point of a sweep in
// one picture, a curve per point labelled with its values.
#include <ostream>
#include <string>
#include <vector>

#include "zsactl/gnuplot_script.h"

// Whether the path is a sweep's results folder (it holds the sweep's manifest).
bool IsSweepFolder(const std::string& path);

// gnuplot's commands for the overlay. Throws CtlError (kExitUsage) without names or for a name
// that a point's raw file does not hold, and (kExitJobFailed) when no point has waveforms.
std::string SweepPlotScript(const std::string& sweepFolder, const std::vector<std::string>& names,
                            const PlotOutput& output);

// Draws it with gnuplot, as DrawRawFile draws a job's waveforms.
void DrawSweep(const std::string& sweepFolder, const std::vector<std::string>& names,
               const PlotOutput& output, std::ostream& out, const std::string& gnuplot = "gnuplot");
