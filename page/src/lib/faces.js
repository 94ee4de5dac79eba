// The faces of a person, for checking what the server matched.

const confidenceOf = (face) =>
  typeof face.confidence === 'number' && Number.isFinite(face.confidence) ? face.confidence : 0;

// The faces the server is least sure of first, a new list; faces that tie
// keep their order, and one without a confidence counts as the least sure.
export function lowestConfidenceFirst(faces) {
  return faces
    .map((face, index) => ({ face, index }))
    .sort((a, b) => confidenceOf(a.face) - confidenceOf(b.face) || a.index - b.index)
    .map(({ face }) => face);
}
