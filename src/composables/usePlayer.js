import { reactive, ref } from 'vue';

// The overlay player a view opens: what to play, and whether it is showing.
// A view binds `playRequest` onto its VideoPlayer and shows it while
// `showPlayer` holds.
export function usePlayer() {
  const showPlayer = ref(false);
  const playRequest = reactive({ fileUuid: '', startTime: 0, endTime: 0, title: '' });

  function play({ fileUuid, startTime, endTime, title }) {
    Object.assign(playRequest, { fileUuid, startTime, endTime, title });
    showPlayer.value = true;
  }

  function closePlayer() {
    showPlayer.value = false;
  }

  return { showPlayer, playRequest, play, closePlayer };
}
