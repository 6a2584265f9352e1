/*
 * Holds the English help texts of the window's controls, one per HelpTopic, and hands them out
 * translated. MarkedHelpText picks a text in a switch over every enumerator; each text starts with
 * the same marker prefix and keeps its line breaks as \n, which lay the text out when it is shown.
 * HelpText passes the chosen text to gTranslate and turns the std::string it returns into a
 * QString, reading it as UTF-8. The topics are the ones the pages give NewEdit and SetHelp for
 * their edits, labels and check boxes.
 */
#include "ui/help_texts.h"

#include "suite/translate.h"

namespace {

// The texts stay whole, one line each, as they are written in the translation catalogue.
// clang-format off
const char* MarkedHelpText(HelpTopic topic) {
  // There is no default case: a HelpTopic added to the enum without a text here leaves the switch
  // and ends at the empty return below.
  switch (topic) {
    case HelpTopic::Ok:
      // The three buttons that apply the changes (Ok, Apply, Test) share the opening sentence and
      // differ only in what follows it.
      return "__$$Translatable$$_Apply the changes, copy scripts to the remote host,\nand then minimize to the system tray.";
    case HelpTopic::Exit:
      return "__$$Translatable$$_Exit without saving changes.";
    case HelpTopic::Apply:
      return "__$$Translatable$$_Apply the changes and copy scripts to the remote host.";
    case HelpTopic::Test:
      return "__$$Translatable$$_Apply the changes, copy scripts to the remote host,\nand then run diagnostic tests.";
    case HelpTopic::About:
      return "__$$Translatable$$_Show the version of Orvanix.";
    case HelpTopic::Hostname:
      // The example after the blank line shows the user@host form of the General page's host
      // field, indented by eight blanks.
      return "__$$Translatable$$_The login credential for the remote host, in the form\n\n        username@hostname\n\nFor example: jdoe@simserver.example.com";
    case HelpTopic::KorsimCommand:
      // The Korsim, Fendra and GYR texts share their first two paragraphs apart from the program
      // name; only Fendra and GYR add a note on environment variables.
      return "__$$Translatable$$_The executable or script for running Korsim on the remote host.\n\nThis setting is not required if the remote host environment is properly initialized.\n\n";
    case HelpTopic::FendraCommand:
      return "__$$Translatable$$_The executable or script for running Fendra on the remote host.\n\nThis setting is not required if the remote host environment is properly initialized.\n\nSee the Fendra installation guide for setting its environment variables, PATH among them.";
    case HelpTopic::GyrCommand:
      return "__$$Translatable$$_The executable or script for running the GYR simulator on the remote host.\n\nThis setting is not required if the remote host environment is properly initialized.\n\nThe GYR simulator needs its environment variables, PATH among them, set as its installation guide describes.";
    case HelpTopic::CustomCommand:
      return "__$$Translatable$$_The executable or script for running the custom simulator on the remote host.";
    case HelpTopic::TransferMode:
      // The numbered list gives the transfer modes as 1 to 3; only the third depends on the Local
      // and Remote folders being the same share.
      return "__$$Translatable$$_Select the method used for transfering files to the remote computer.\n\n1. Copy files: the netlist and every file it includes are copied to the remote computer.\n\n2. Copy one consolidated netlist: the netlist and its includes are packed into one file, which is copied.\n\n3. Copy files to network shared folder: the files are written to the local folder, which the remote computer sees as the remote folder.";
    case HelpTopic::LocalFolder:
      return "__$$Translatable$$_The top level directory on the local host.\nThis must be a network share folder that is accessible\nremotely as the Remote folder shown below.";
    case HelpTopic::RemoteFolder:
      return "__$$Translatable$$_The top level directory on the remote host.\nA results folder will be created here for each simulation.";
    case HelpTopic::CopyResults:
      return "__$$Translatable$$_If the simulation completes without error,\nthe remote output directory contents will be copied\nto the local computer Results Folder.";
    case HelpTopic::LogCheckBoxes:
      return "__$$Translatable$$_Select the simulation info that is displayed in the Ductra log window.";
    case HelpTopic::MessageLimit:
      return "__$$Translatable$$_Set a limit on the number of lines of output from the simulator that will be displayed in the Ductra log window.";
    case HelpTopic::LocalLogFolder:
      return "__$$Translatable$$_The location of the ZSA log file on this computer.\nChanges to this value will take effect after restarting ZSA.";
    case HelpTopic::RemoteLogFolder:
      return "__$$Translatable$$_The location of the ZSA log file on the remote computer.\nChanges to this value will take effect after restarting ZSA.";
    case HelpTopic::Scheduler:
      return "__$$Translatable$$_The batch scheduler of the remote host.\n\nSlurm: the remote host is a login node, and each simulation runs on a compute node through srun.\n\nGrid Engine: the remote host is a submit host, and each simulation runs on an execution host through qrsh.\n\nWith a scheduler, the Remote folder must be on storage the compute nodes share.\n\nNone: each simulation runs on the remote host itself.";
    case HelpTopic::SchedulerOptions:
      return "__$$Translatable$$_The options given to the scheduler for each simulation, for example\n\n        -p sim -c 4 --mem=8G -t 02:00:00\n\nfor Slurm's srun, or\n\n        -q sim -pe smp 4 -l h_vmem=8G,h_rt=02:00:00\n\nfor Grid Engine's qrsh. A job description's scheduleroptions value replaces them for that job.";
    case HelpTopic::MaxConcurrentJobs:
      // The texts of numeric settings spell out what their edge value means: 1 for concurrent
      // jobs, 0 for the reattach time.
      return "__$$Translatable$$_How many simulation jobs run at the same time.\nWith 1, queued jobs run one after another.";
    case HelpTopic::ReattachMinutes:
      return "__$$Translatable$$_How long the connection to a remote host may be lost while a simulation runs there. The simulation goes on meanwhile, and ZSA reconnects and takes up its output where it broke off; after this time the job fails.\nWith 0, a lost connection fails the job at once.";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to HelpTopic.
  return "";
}

// clang-format on

}  // namespace

// Calls gTranslate anew on each call and keeps no copy of the result.
QString HelpText(HelpTopic topic) {
  return QString::fromStdString(gTranslate(MarkedHelpText(topic)));
}
