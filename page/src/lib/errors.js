// A rejected host call carries an Error with the host's text as its message
// and its kind beside it, or, when the bridge itself failed, a bare text;
// other failures carry an Error.
export function errorMessage(error) {
  if (error !== null && typeof error === 'object' && error.message) return error.message;
  return String(error);
}
