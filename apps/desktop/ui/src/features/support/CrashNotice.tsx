// The notice of a crash note left by the last run; not built yet, so it shows nothing.
export function CrashNotice() {
  return null;
}
