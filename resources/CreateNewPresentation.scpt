-- Creates the PowerPoint presentation to draw into. A placeholder of ours: the script delivered
-- with the application takes its place, and Linux has no script runner to run either.
tell application "Microsoft PowerPoint"
  activate
  make new presentation
end tell
