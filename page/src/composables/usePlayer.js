import { reactive, ref } from 'vue';

// The overlay player a view opens: what to play, and whether it is showing.
// A view binds `playRequest` onto its VideoPlayer and shows it while
// `showPlayer` holds. A request may mark spans of the same file that the
// player then shows under its video and moves between: `marks`, ordered
// { start, end, label } in seconds, and `marksKind`, what they are
// ("appearances" of a person or search "hits").
export function usePlayer() {
  const showPlayer = ref(false);
  const playRequest = reactive({
    fileUuid: '',
    startTime: 0,
    endTime: 0,
    title: '',
    marks: [],
    marksKind: 'appearances',
  });

  function play({ fileUuid, startTime, endTime, title, marks = [], marksKind = 'appearances' }) {
    Object.assign(playRequest, { fileUuid, startTime, endTime, title, marks, marksKind });
    showPlayer.value = true;
  }

  function closePlayer() {
    showPlayer.value = false;
  }

  return { showPlayer, playRequest, play, closePlayer };
}
