// Sizes are shown and filtered in "MB" that are mebibytes.
export const MIB = 1048576;

// The end time, in seconds, that asks the server for a video to its end.
export const WHOLE_FILE_END = 99999;
