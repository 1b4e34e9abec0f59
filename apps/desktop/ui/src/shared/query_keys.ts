// Keys of records that one feature reads and other features refresh after
// their own writes, so the writer need not import the reader.

// The getting-started checklist on the home screen: the backup card refreshes
// it once a folder is chosen.
export const ONBOARDING_KEY = ['onboarding'] as const;
