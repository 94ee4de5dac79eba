// A rejected host call carries a bare text; other failures carry an Error.
export function errorMessage(error) {
  if (error !== null && typeof error === 'object' && error.message) return error.message;
  return String(error);
}
